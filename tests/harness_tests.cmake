# SPDX-License-Identifier: MIT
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
if(CMAKE_CROSSCOMPILING_EMULATOR)
  target_compile_definitions(term_harness PUBLIC TERM_HARNESS_UNDER_EMULATOR=1)
endif()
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
    if(CMAKE_CROSSCOMPILING_EMULATOR)
      term_harness_emulated(${program} path)
    else()
      set(path "$<TARGET_FILE:${program}>")
    endif()
    target_compile_definitions(${target} PRIVATE ${name}_PATH="${path}")
    add_dependencies(${target} ${program})
  endforeach()
endfunction()

# In a cross build the tests' programs are the target's, and nothing here
# runs them by itself (no binfmt): each one is started through a shell script
# in emulated/ that executes the emulator on it, so that the harness and the
# tests' own shells can start it by one path. A preload library for the
# target comes in TARGET_PRELOAD (term_harness.cc): in LD_PRELOAD it would
# also be loaded into that shell and the emulator.
function(term_harness_emulated program out)
  set(script "${PROJECT_BINARY_DIR}/emulated/${program}")
  get_property(done GLOBAL PROPERTY TERM_HARNESS_EMULATED)
  if(NOT program IN_LIST done)
    list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " emulator)
    get_target_property(dir ${program} BINARY_DIR)
    file(WRITE "${script}" "#!/bin/sh\nexec ${emulator} \${TARGET_PRELOAD:+-E LD_PRELOAD=\"\$TARGET_PRELOAD\"} \"${dir}/${program}\" \"\$@\"\n")
    file(CHMOD "${script}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
         GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set_property(GLOBAL APPEND PROPERTY TERM_HARNESS_EMULATED ${program})
  endif()
  set(${out} "${script}" PARENT_SCOPE)
endfunction()

# The test binary is also its own helper child (see its main), so it brings
# its own main.
if(PROJECT_HAS_VTERM)
  add_executable(term_harness_test term_harness_test.cc)
  target_link_libraries(term_harness_test PRIVATE term_harness GTest::gtest project_options)
  project_test_discover(term_harness_test terminal fault)
endif()
