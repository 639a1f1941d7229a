// SPDX-License-Identifier: MIT
// The transcript writer: the display of the screen in memory. It keeps the
// rows that scroll off the top and, at the end, writes them followed by the
// screen's rows down to the last one written, trailing blanks cut, one line
// each. Cells never written count as blanks.
//
// The scrolled rows live in fixed storage, so that a signal handler may write
// the transcript while the main line scrolls: a row is counted only once it
// is stored whole. The tools scroll a few dozen rows; past kMaxScrolledRows
// the first rows are kept and later ones that scroll off are dropped (the
// screen's own rows, the run's end, are always written).
#ifndef CONSOLE_TRANSCRIPT_H_
#define CONSOLE_TRANSCRIPT_H_

#include <csignal>
#include <cstdint>
#include <string>

#include "lib/console/rules.h"
#include "lib/console/screen.h"

class Transcript : public ScreenWatcher {
 public:
  static constexpr int kMaxScrolledRows = 512;

  void Start(const Screen* screen);
  void BeforeScroll() override;
  void Bell() override {}

  // Row `row` of the screen as text, trailing blanks cut.
  std::string RowText(int row) const;
  // The rows kept as they scrolled off, each ended by '\n'.
  std::string scrolled_off() const;
  // scrolled_off() followed by the rows down to the last one written.
  std::string Text() const;
  // The same, written to `fd` with nothing but write(2) on what is already
  // stored, so that it may run in a signal handler.
  void Write(int fd) const;
  // The same after `length` bytes of `prefix` (a cursor move), in one stream.
  void WriteAfter(int fd, const char* prefix, std::size_t length) const;

 private:
  const Screen* screen_ = nullptr;
  char scrolled_[kMaxScrolledRows][kMaxScreenColumns];
  std::uint8_t scrolled_lengths_[kMaxScrolledRows];
  volatile sig_atomic_t scrolled_count_ = 0;
};

#endif  // CONSOLE_TRANSCRIPT_H_
