// SPDX-License-Identifier: MIT
// Failure rows of the end-to-end tests name the call they fail by what it is
// ("the read of block 2 of pass 2"), not by a bare count: each tool's test
// has small functions that know the order of its calls and return a Fault,
// which turns into the shim's variable (fault_shim.c).
#ifndef TESTS_TESTLIB_FAULT_PLAN_H_
#define TESTS_TESTLIB_FAULT_PLAN_H_

#include <string>
#include <utility>
#include <vector>

struct Fault {
  enum Call { kNone, kRead, kWrite, kClose };
  Call call = kNone;
  long number = 0;  // counted from 1 per kind, on regular files only

  bool empty() const { return call == kNone; }
  // FAULT_READ_AT, FAULT_WRITE_AT or FAULT_CLOSE_AT with the number.
  std::vector<std::pair<std::string, std::string>> Env() const {
    static const char* const kVariables[] = {"", "FAULT_READ_AT", "FAULT_WRITE_AT",
                                             "FAULT_CLOSE_AT"};
    if (empty()) return {};
    return {{kVariables[call], std::to_string(number)}};
  }
};

// The retry modes a whole run goes through with its output unchanged.
inline const std::vector<std::pair<std::string, std::string>> kRetryModes[] = {
    {{"FAULT_EINTR", "1"}},
    {{"FAULT_SHORT", "1"}},
    {{"FAULT_EINTR", "1"}, {"FAULT_SHORT", "1"}},
};

#endif  // TESTS_TESTLIB_FAULT_PLAN_H_
