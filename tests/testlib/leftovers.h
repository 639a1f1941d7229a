// SPDX-License-Identifier: MIT
// What a run may have left in a folder besides the files it was asked for:
// the hidden temporaries the tools stage their outputs in, and whether an
// output stands at all.
#ifndef TESTS_TESTLIB_LEFTOVERS_H_
#define TESTS_TESTLIB_LEFTOVERS_H_

#include <string>
#include <vector>

// The names in `folder` that begin with a dot, sorted.
std::vector<std::string> HiddenFiles(const std::string& folder);

// Whether anything stands at `path`, a link that leads nowhere too.
bool Exists(const std::string& path);

#endif  // TESTS_TESTLIB_LEFTOVERS_H_
