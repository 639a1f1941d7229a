// SPDX-License-Identifier: MIT
// The console's one clock: monotonic nanoseconds, for frame pacing, resize
// settling and the deadlines of the position question. Safe in a signal
// handler (clock_gettime is async-signal-safe).
#ifndef CONSOLE_CLOCK_H_
#define CONSOLE_CLOCK_H_

constexpr long long kNanosPerMilli = 1000000LL;
constexpr long long kNanosPerSecond = 1000000000LL;

long long NowNanos();

#endif  // CONSOLE_CLOCK_H_
