# SPDX-License-Identifier: MIT
# VUP end to end, its files checked through UNVUP and the VUP decoder.
project_test(packer_e2e_test ${CMAKE_CURRENT_LIST_DIR}/packer_e2e_test.cc testlib vup_format
             vup_testing LABELS end-to-end terminal fault)
term_harness_programs(packer_e2e_test vup unvup)

# The packer fuzzer's checks on the inputs it once found slow or wrong.
project_test(packer_fuzz_inputs_test ${CMAKE_CURRENT_LIST_DIR}/packer_fuzz_inputs_test.cc
             vup_testing LABELS unit)
target_sources(packer_fuzz_inputs_test PRIVATE ${PROJECT_SOURCE_DIR}/fuzz/packer_fuzzer.cc)
target_compile_definitions(packer_fuzz_inputs_test
                           PRIVATE PACKER_FUZZ_DATA_DIR="${CMAKE_CURRENT_LIST_DIR}/data")
