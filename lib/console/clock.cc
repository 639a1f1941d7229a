// SPDX-License-Identifier: MIT
#include "lib/console/clock.h"

#include <time.h>

long long NowNanos() {
  struct timespec now;
  // The monotonic clock always exists; the call cannot fail with a valid
  // pointer.
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * kNanosPerSecond + now.tv_nsec;
}
