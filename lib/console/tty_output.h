// SPDX-License-Identifier: MIT
// The terminal's side of the renderer: what the terminal does not take at
// once (a slow or stalled terminal, Ctrl-S) is queued and written without
// waiting, so that the work never waits for the terminal; while anything is
// queued the console skips its frames, the screen keeps its changes, and the
// next frame sent brings the terminal up to date. A terminal that has gone
// away takes nothing more: what it does not take is dropped.
//
// At the end of a run a terminal that stays stalled gets what is queued (the
// last frame) from a small child process that writes it, blocking, once the
// terminal takes output again: the run ends at once, and since the child is
// already waiting inside its write when the run ends, the shell's prompt,
// written after, comes behind it.
#ifndef CONSOLE_TTY_OUTPUT_H_
#define CONSOLE_TTY_OUTPUT_H_

#include <cstddef>

#include "lib/console/renderer.h"

class TtyOutput : public TerminalOutput {
 public:
  // `fd` is written without waiting (the device node, non-blocking);
  // `blocking_fd` is the same terminal for the child's write.
  void Start(int fd, int blocking_fd);
  void Send(const char* bytes, std::size_t count) override;

  // Sends what is queued; true once nothing is. With `patience_millis` > 0,
  // waits for the terminal as long as it takes something within that time.
  bool Drain(int patience_millis);
  bool queued() const { return length_ > 0; }
  // What is still queued handed to a child that writes it whole, blocking;
  // returns once the child waits in its write (or after a bound). Not from
  // a signal handler.
  void HandOver();

 private:
  static constexpr std::size_t kQueueSize = 1 << 18;

  // What the terminal takes now, without waiting.
  std::size_t WriteNow(const char* bytes, std::size_t count);

  int fd_ = -1;
  int blocking_fd_ = -1;
  char queue_[kQueueSize];
  std::size_t length_ = 0;
  bool gone_ = false;
};

#endif  // CONSOLE_TTY_OUTPUT_H_
