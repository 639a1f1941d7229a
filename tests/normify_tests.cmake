# NORMIFY end to end, in the terminal emulator and without a terminal.
project_test(normify_run_test ${CMAKE_CURRENT_LIST_DIR}/normify_run_test.cc testlib
             LABELS end-to-end terminal)
term_harness_programs(normify_run_test normify)
project_test(normify_failure_test ${CMAKE_CURRENT_LIST_DIR}/normify_failure_test.cc testlib
             LABELS end-to-end terminal fault slow)
term_harness_programs(normify_failure_test normify)
