// SPDX-License-Identifier: MIT
#include "tests/testlib/leftovers.h"

#include <algorithm>
#include <filesystem>

#include <sys/stat.h>

// Reads one folder level and probes single paths, so that tests can compare what a run left.
std::vector<std::string> HiddenFiles(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".")) names.push_back(name);
  }
  // directory_iterator gives its entries in no set order; sorted names can be compared with a
  // fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}
