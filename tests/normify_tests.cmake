# NORMIFY end to end, in the terminal emulator and without a terminal.
project_test(normify_run_test ${CMAKE_CURRENT_LIST_DIR}/normify_run_test.cc testlib
             LABELS end-to-end terminal)
term_harness_programs(normify_run_test normify)
project_test(normify_failure_test ${CMAKE_CURRENT_LIST_DIR}/normify_failure_test.cc testlib
             LABELS end-to-end terminal fault slow)
term_harness_programs(normify_failure_test normify)
# Audio files in (libsndfile from normify_audio writes the test's FLAC).
project_test(normify_audio_e2e_test ${CMAKE_CURRENT_LIST_DIR}/normify_audio_e2e_test.cc
             testlib normify_audio LABELS end-to-end terminal fault)
term_harness_programs(normify_audio_e2e_test normify)
# The README's command for listening to a result, run as written (needs sox).
project_test(readme_listen_test ${CMAKE_CURRENT_LIST_DIR}/readme_listen_test.cc testlib
             normify_audio LABELS end-to-end)
target_compile_definitions(readme_listen_test PRIVATE README_PATH="${PROJECT_SOURCE_DIR}/README.md")
