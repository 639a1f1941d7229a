// SPDX-License-Identifier: MIT
#include "lib/console/write_all.h"

#include <cerrno>

#include <unistd.h>

// Repeats write(2) from where the last call stopped until count reaches 0; EINTR retries, while a
// zero result or other error gives false.
bool WriteAll(int fd, const void* bytes, std::size_t count) {
  const auto* p = static_cast<const char*>(bytes);
  while (count > 0) {
    const ssize_t n = write(fd, p, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}
