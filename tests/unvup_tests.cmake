# UNVUP end to end; its fixtures come from the VUP writer.
project_test(unvup_e2e_test ${CMAKE_CURRENT_LIST_DIR}/unvup_e2e_test.cc term_harness vup_format
             LABELS end-to-end terminal fault)
term_harness_programs(unvup_e2e_test unvup)
