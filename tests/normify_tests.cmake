# NORMIFY end to end, in the terminal emulator and without a terminal.
foreach(t normify_run_test normify_failure_test)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${t}.cc)
    add_executable(${t} ${CMAKE_CURRENT_LIST_DIR}/${t}.cc)
    target_link_libraries(${t} term_harness GTest::gtest_main)
    term_harness_programs(${t} normify)
    gtest_discover_tests(${t} DISCOVERY_MODE PRE_TEST)
  endif()
endforeach()
