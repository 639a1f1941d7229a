// SPDX-License-Identifier: MIT
// A transcript cut into its lines, for the suites that read a run's
// standard output line by line.
#ifndef TESTS_TESTLIB_LINES_H_
#define TESTS_TESTLIB_LINES_H_

#include <string>
#include <vector>

// The lines of `text`, without their '\n'; a last line without one counts,
// an empty text has none.
std::vector<std::string> Lines(const std::string& text);

#endif  // TESTS_TESTLIB_LINES_H_
