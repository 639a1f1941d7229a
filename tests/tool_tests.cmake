# SPDX-License-Identifier: MIT
# The three tools at the system's edges: descriptors, size limits, retries.
project_test(tool_edges_test ${CMAKE_CURRENT_LIST_DIR}/tool_edges_test.cc testlib vup_format
             vup_testing LABELS end-to-end fault)
term_harness_programs(tool_edges_test normify unvup vup)
# The generated programs/tool/version.h.
target_include_directories(tool_edges_test PRIVATE ${PROJECT_BINARY_DIR})
# The three tools waiting on an output that takes nothing more, and a Ctrl-C
# that ends them there.
project_test(blocked_output_test ${CMAKE_CURRENT_LIST_DIR}/blocked_output_test.cc testlib
             LABELS end-to-end terminal)
term_harness_programs(blocked_output_test normify unvup vup)
# The tools' outputs, the same digests on every architecture.
project_test(outputs_test ${CMAKE_CURRENT_LIST_DIR}/outputs_test.cc term_harness testlib
             LABELS end-to-end)
term_harness_programs(outputs_test normify unvup vup)
target_compile_definitions(outputs_test PRIVATE EXAMPLES_DIR="${PROJECT_SOURCE_DIR}/examples"
  RESAMPLED_DIR="${PROJECT_SOURCE_DIR}/tests/data/resampled")

# The same outputs from the tools capped at the AVX2 paths: built where the
# processor may run wider ones (64-bit x86 with the vector paths built in).
if(VECTOR_KERNELS AND CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  foreach(tool normify unvup vup)
    get_target_property(sources ${tool} SOURCES)
    get_target_property(source_dir ${tool} SOURCE_DIR)
    get_target_property(libraries ${tool} LINK_LIBRARIES)
    list(TRANSFORM sources PREPEND "${source_dir}/")
    add_executable(${tool}_avx2 ${sources} ${CMAKE_CURRENT_LIST_DIR}/path_cap_avx2.cc)
    target_link_libraries(${tool}_avx2 PRIVATE ${libraries} path_cap)
  endforeach()
  add_executable(outputs_avx2_test ${CMAKE_CURRENT_LIST_DIR}/outputs_test.cc)
  target_link_libraries(outputs_avx2_test PRIVATE term_harness testlib GTest::gtest_main project_options)
  target_compile_definitions(outputs_avx2_test PRIVATE
    EXAMPLES_DIR="${PROJECT_SOURCE_DIR}/examples" NORMIFY_PATH="$<TARGET_FILE:normify_avx2>"
    RESAMPLED_DIR="${PROJECT_SOURCE_DIR}/tests/data/resampled"
    UNVUP_PATH="$<TARGET_FILE:unvup_avx2>" VUP_PATH="$<TARGET_FILE:vup_avx2>")
  add_dependencies(outputs_avx2_test normify_avx2 unvup_avx2 vup_avx2)
  gtest_discover_tests(outputs_avx2_test TEST_PREFIX "avx2." DISCOVERY_MODE PRE_TEST
                       PROPERTIES LABELS end-to-end)
endif()
# Outputs whole or absent: a signal in the middle of a run, and a completed
# run over an earlier output.
project_test(whole_output_test ${CMAKE_CURRENT_LIST_DIR}/whole_output_test.cc testlib
             LABELS end-to-end fault)
term_harness_programs(whole_output_test normify unvup vup)
# The line on standard error that names the file of each failure, and -q.
project_test(diagnostics_test ${CMAKE_CURRENT_LIST_DIR}/diagnostics_test.cc testlib
             LABELS end-to-end terminal)
term_harness_programs(diagnostics_test normify unvup vup)
# `-` as standard input and standard output, and a terminal as input refused.
project_test(pipes_test ${CMAKE_CURRENT_LIST_DIR}/pipes_test.cc testlib
             LABELS end-to-end terminal)
term_harness_programs(pipes_test normify unvup vup)
if(TARGET pipes_test)
  target_compile_definitions(pipes_test PRIVATE EXAMPLES_DIR="${PROJECT_SOURCE_DIR}/examples")
endif()
# -d DIR over several inputs: names, failures, refusals, Ctrl-C.
project_test(batch_test ${CMAKE_CURRENT_LIST_DIR}/batch_test.cc testlib LABELS end-to-end terminal)
term_harness_programs(batch_test normify unvup vup)
# --listen: the WAV of each tool's levels, its rate, its refusals, and the
# copy whole or absent with the output under every fault.
project_test(listen_test ${CMAKE_CURRENT_LIST_DIR}/listen_test.cc testlib LABELS end-to-end fault)
term_harness_programs(listen_test normify unvup vup)
