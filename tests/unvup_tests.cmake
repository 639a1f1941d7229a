# SPDX-License-Identifier: MIT
# UNVUP end to end, on the test library's VUP inputs.
project_test(unvup_e2e_test ${CMAKE_CURRENT_LIST_DIR}/unvup_e2e_test.cc testlib
             LABELS end-to-end terminal fault)
term_harness_programs(unvup_e2e_test unvup)
