// SPDX-License-Identifier: MIT
// The console's own blocking write loop, for the transcript and the position
// question: every byte or failure, a signal's interruption written through.
// Only write(2), so that it may run in a signal handler, and independent of
// the tools' file layer, whose reads and writes end at a Ctrl-C.
#ifndef CONSOLE_WRITE_ALL_H_
#define CONSOLE_WRITE_ALL_H_

#include <cstddef>

// All `count` bytes to `fd`, or false (the descriptor takes no more).
bool WriteAll(int fd, const void* bytes, std::size_t count);

#endif  // CONSOLE_WRITE_ALL_H_
