add_executable(console_driver ${CMAKE_CURRENT_LIST_DIR}/console_driver.cc)
target_link_libraries(console_driver console)

add_executable(console_terminal_test ${CMAKE_CURRENT_LIST_DIR}/console_terminal_test.cc)
target_link_libraries(console_terminal_test term_harness GTest::gtest_main)
target_compile_definitions(console_terminal_test PRIVATE
  CONSOLE_DRIVER_PATH="$<TARGET_FILE:console_driver>")
add_dependencies(console_terminal_test console_driver)
gtest_discover_tests(console_terminal_test DISCOVERY_MODE PRE_TEST)

add_executable(stop_continue ${CMAKE_CURRENT_LIST_DIR}/stop_continue.cc)
target_compile_definitions(console_terminal_test PRIVATE
  STOP_CONTINUE_PATH="$<TARGET_FILE:stop_continue>")
add_dependencies(console_terminal_test stop_continue)
