# VUP end to end, its files checked through UNVUP and the VUP decoder.
project_test(packer_e2e_test ${CMAKE_CURRENT_LIST_DIR}/packer_e2e_test.cc testlib vup_format
             vup_image LABELS end-to-end terminal fault)
term_harness_programs(packer_e2e_test vup unvup)
