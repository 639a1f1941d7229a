# The VUP writer builds fixtures for the decoder's unit test and the
# end-to-end tests, and packs the bundled example; it is never installed.
add_library(vup_writer STATIC ${CMAKE_CURRENT_LIST_DIR}/vup_writer.cc)

add_executable(vup_pack ${CMAKE_CURRENT_LIST_DIR}/vup_pack.cc)
target_link_libraries(vup_pack vup_writer)

add_executable(unvup_e2e_test ${CMAKE_CURRENT_LIST_DIR}/unvup_e2e_test.cc)
target_link_libraries(unvup_e2e_test term_harness vup_writer GTest::gtest_main)
term_harness_programs(unvup_e2e_test unvup)
gtest_discover_tests(unvup_e2e_test DISCOVERY_MODE PRE_TEST)
