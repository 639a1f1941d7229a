// SPDX-License-Identifier: MIT
// strace holding a run at one of its system calls, so that a test can change
// the world under the run at a known point: the arguments that go before the
// program, and the wait until the run is held.
#ifndef TESTS_TESTLIB_STRACE_HOLD_H_
#define TESTS_TESTLIB_STRACE_HOLD_H_

#include <string>
#include <vector>

inline constexpr const char* kStrace = "/usr/bin/strace";

// strace's arguments before the program: the calls named `call` traced into
// `log` (only those on `path` when it is given) and each held two seconds on
// entry, or only the `when`th one when `when` is above 0.
std::vector<std::string> StraceHolding(const std::string& log, const std::string& call, int when,
                                       const std::string& path = "");

// Waits until `log` shows `times` entries into `call` (strace writes a
// call's name when the call begins, before its delay), for 15 seconds at
// most; false when the run never got there.
bool WaitForTracedCalls(const std::string& log, const std::string& call, int times);

#endif  // TESTS_TESTLIB_STRACE_HOLD_H_
