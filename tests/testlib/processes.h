// SPDX-License-Identifier: MIT
// Finding a program's process from the test, to send it a signal.
#ifndef TESTS_TESTLIB_PROCESSES_H_
#define TESTS_TESTLIB_PROCESSES_H_

#include <sys/types.h>

#include <string>

// The process running `path` in `cwd`, or 0.
pid_t FindProcess(const std::string& path, const std::string& cwd);

#endif  // TESTS_TESTLIB_PROCESSES_H_
