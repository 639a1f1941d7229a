# The three tools at the system's edges: descriptors, size limits, retries.
project_test(tool_edges_test ${CMAKE_CURRENT_LIST_DIR}/tool_edges_test.cc testlib vup_format
             vup_image LABELS end-to-end fault)
term_harness_programs(tool_edges_test normify unvup vup)
# The generated programs/tool/version.h.
target_include_directories(tool_edges_test PRIVATE ${PROJECT_BINARY_DIR})
# The tools' outputs, the same digests on every architecture.
project_test(outputs_test ${CMAKE_CURRENT_LIST_DIR}/outputs_test.cc term_harness
             LABELS end-to-end)
term_harness_programs(outputs_test normify unvup vup)
target_compile_definitions(outputs_test PRIVATE EXAMPLES_DIR="${PROJECT_SOURCE_DIR}/examples")
