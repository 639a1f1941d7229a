# SPDX-License-Identifier: MIT
add_executable(console_driver ${CMAKE_CURRENT_LIST_DIR}/console_driver.cc)
target_link_libraries(console_driver PRIVATE console tool project_options)

# Small stand-ins for a shell: job control, and the program that reads the
# terminal next.
add_executable(stop_continue ${CMAKE_CURRENT_LIST_DIR}/stop_continue.cc)
target_link_libraries(stop_continue PRIVATE project_options)
add_executable(console_next_reader ${CMAKE_CURRENT_LIST_DIR}/console_next_reader.cc)
target_link_libraries(console_next_reader PRIVATE project_options)

project_test(console_terminal_test ${CMAKE_CURRENT_LIST_DIR}/console_terminal_test.cc term_harness
             LABELS terminal slow)
term_harness_programs(console_terminal_test console_driver stop_continue console_next_reader
                      normify unvup vup)

# The tools in batches and scripts.
project_test(console_batch_test ${CMAKE_CURRENT_LIST_DIR}/console_batch_test.cc term_harness
             LABELS terminal fault slow)
term_harness_programs(console_batch_test console_driver normify unvup vup)
