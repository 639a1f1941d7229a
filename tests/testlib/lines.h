// SPDX-License-Identifier: MIT
// A transcript cut into its lines, for the suites that read a run's
// standard output line by line, and the lines NORMIFY's transcript opens with.
#ifndef TESTS_TESTLIB_LINES_H_
#define TESTS_TESTLIB_LINES_H_

#include <string>
#include <vector>

// The lines of `text`, without their '\n'; a last line without one counts,
// an empty text has none.
std::vector<std::string> Lines(const std::string& text);

// NORMIFY's banner as its transcript shows it.
inline const std::vector<std::string> kNormifyBanner = {
    "",
    "NORMIFY v1.0 sound sample amplitude fix (c) ORVALE tools",
    "         - for use with ORVALE v1.0",
    "",
};

#endif  // TESTS_TESTLIB_LINES_H_
