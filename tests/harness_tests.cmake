# The terminal test harness (tests/term_harness.h) and the fault-injection
# preload library. Every target that links term_harness gets FAULT_SHIM_PATH.
# Without libvterm the harness has no RunInTerminal, and the tests labelled
# terminal are left out (see project_test).

# Preloaded into sanitized programs, so it carries no sanitizer itself: it
# does not link project_options.
add_library(fault_shim MODULE fault_shim.c)
target_compile_options(fault_shim PRIVATE -Wall -Wextra $<$<BOOL:${WERROR}>:-Werror>)
target_link_libraries(fault_shim PRIVATE ${CMAKE_DL_LIBS})

add_library(term_harness STATIC term_harness.cc)
target_include_directories(term_harness PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(term_harness PUBLIC util PRIVATE project_options)
if(PROJECT_HAS_VTERM)
  target_link_libraries(term_harness PUBLIC PkgConfig::VTERM)
  target_compile_definitions(term_harness PRIVATE TERM_HARNESS_EMULATOR=1)
endif()
target_compile_definitions(term_harness INTERFACE
  FAULT_SHIM_PATH="$<TARGET_FILE:fault_shim>")
add_dependencies(term_harness fault_shim)

# term_harness_programs(<target> <program>...): gives <target> the compile
# definition <PROGRAM>_PATH with the built program's path (normify gives
# NORMIFY_PATH, console_driver CONSOLE_DRIVER_PATH) and builds the programs
# before it. A test left out (see project_test) is passed over.
function(term_harness_programs target)
  if(NOT TARGET ${target})
    return()
  endif()
  foreach(program ${ARGN})
    string(TOUPPER ${program} name)
    target_compile_definitions(${target} PRIVATE ${name}_PATH="$<TARGET_FILE:${program}>")
    add_dependencies(${target} ${program})
  endforeach()
endfunction()

# The test binary is also its own helper child (see its main), so it brings
# its own main.
if(PROJECT_HAS_VTERM)
  add_executable(term_harness_test term_harness_test.cc)
  target_link_libraries(term_harness_test PRIVATE term_harness GTest::gtest project_options)
  project_test_discover(term_harness_test terminal fault)
endif()
