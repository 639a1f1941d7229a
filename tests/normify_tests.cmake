# SPDX-License-Identifier: MIT
# NORMIFY end to end, in the terminal emulator and without a terminal.
project_test(normify_run_test ${CMAKE_CURRENT_LIST_DIR}/normify_run_test.cc testlib
             LABELS end-to-end terminal)
term_harness_programs(normify_run_test normify)
project_test(normify_failure_test ${CMAKE_CURRENT_LIST_DIR}/normify_failure_test.cc testlib
             LABELS end-to-end terminal fault slow)
term_harness_programs(normify_failure_test normify)
# Audio files in (libsndfile, linked here, writes the test's FLAC).
project_test(normify_audio_e2e_test ${CMAKE_CURRENT_LIST_DIR}/normify_audio_e2e_test.cc
             testlib PkgConfig::SNDFILE LABELS end-to-end terminal fault)
term_harness_programs(normify_audio_e2e_test normify)
# Only two of its tests need the terminal (the screen of a run and the
# failure table); a cross build, whose suite leaves the terminal label out,
# runs the others as one test of their own under the emulator.
if(CMAKE_CROSSCOMPILING_EMULATOR AND TARGET normify_audio_e2e_test)
  add_test(NAME NormifyAudio.EveryTestWithoutATerminal
           COMMAND normify_audio_e2e_test
                   --gtest_filter=-NormifyAudio.ScreenAndLevelsOfAStereoWav:NormifyAudioFailure.MessageStatusAndFiles)
  set_tests_properties(NormifyAudio.EveryTestWithoutATerminal PROPERTIES LABELS "end-to-end;fault")
endif()
add_library(audio_library_stub SHARED ${CMAKE_CURRENT_LIST_DIR}/audio_library_stub.c)
target_compile_definitions(normify_audio_e2e_test PRIVATE
  AUDIO_LIBRARY_STUB_PATH="$<TARGET_FILE:audio_library_stub>")
# What the README and the manual page show: the listening command run as
# written (with sox), the manual's audio screen against normify's.
project_test(docs_test ${CMAKE_CURRENT_LIST_DIR}/docs_test.cc testlib PkgConfig::SNDFILE
             LABELS end-to-end)
term_harness_programs(docs_test normify)
target_compile_definitions(docs_test PRIVATE
  README_PATH="${PROJECT_SOURCE_DIR}/README.md"
  NORMIFY_MANUAL_PATH="${PROJECT_SOURCE_DIR}/programs/normify/normify.1"
  SOURCE_DIR="${PROJECT_SOURCE_DIR}")
