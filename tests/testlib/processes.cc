// SPDX-License-Identifier: MIT
#include "tests/testlib/processes.h"

#include <dirent.h>
#include <unistd.h>

// Walks /proc for the first entry whose exe and cwd links equal the arguments, which must
// therefore be absolute paths with links resolved.
pid_t FindProcess(const std::string& path, const std::string& cwd) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return 0;
  pid_t found = 0;
  while (dirent* entry = readdir(proc)) {
    const std::string base = std::string("/proc/") + entry->d_name;
    char exe[4096], dir[4096];
    const ssize_t n = readlink((base + "/exe").c_str(), exe, sizeof exe);
    const ssize_t m = readlink((base + "/cwd").c_str(), dir, sizeof dir);
    // readlink adds no terminating null, so the returned lengths bound the strings; entries
    // without these links give -1.
    if (n > 0 && m > 0 && std::string(exe, n) == path && std::string(dir, m) == cwd) {
      found = static_cast<pid_t>(std::stol(entry->d_name));
      break;
    }
  }
  closedir(proc);
  return found;
}
