# The terminal test harness (tests/term_harness.h) and the fault-injection
# preload library. Every target that links term_harness gets FAULT_SHIM_PATH.

find_package(PkgConfig REQUIRED)
pkg_check_modules(VTERM REQUIRED IMPORTED_TARGET vterm)

# Preloaded into sanitized programs, so it carries no sanitizer itself: it
# does not link project_options.
add_library(fault_shim MODULE fault_shim.c)
target_compile_options(fault_shim PRIVATE -Wall -Wextra $<$<BOOL:${WERROR}>:-Werror>)
target_link_libraries(fault_shim PRIVATE ${CMAKE_DL_LIBS})

add_library(term_harness STATIC term_harness.cc)
target_include_directories(term_harness PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(term_harness PUBLIC PkgConfig::VTERM util PRIVATE project_options)
target_compile_definitions(term_harness INTERFACE
  FAULT_SHIM_PATH="$<TARGET_FILE:fault_shim>")
add_dependencies(term_harness fault_shim)

# term_harness_programs(<target> <program>...): gives <target> the compile
# definition <PROGRAM>_PATH with the built program's path (normify gives
# NORMIFY_PATH, console_driver CONSOLE_DRIVER_PATH) and builds the programs
# before it.
function(term_harness_programs target)
  foreach(program ${ARGN})
    string(TOUPPER ${program} name)
    target_compile_definitions(${target} PRIVATE ${name}_PATH="$<TARGET_FILE:${program}>")
    add_dependencies(${target} ${program})
  endforeach()
endfunction()

# The test binary is also its own helper child (see its main), so it brings
# its own main.
add_executable(term_harness_test term_harness_test.cc)
target_link_libraries(term_harness_test PRIVATE term_harness GTest::gtest project_options)
gtest_discover_tests(term_harness_test DISCOVERY_MODE PRE_TEST)
