// SPDX-License-Identifier: MIT
#include "lib/console/transcript.h"

#include <cstring>

#include "lib/fileio/fileio.h"

namespace {

// Row `row` of `screen` into `out` (at least kMaxScreenColumns bytes), never
// written cells as blanks and trailing blanks cut; returns its length.
std::size_t RowInto(const Screen& screen, int row, char* out) {
  // Ends one past the last cell that is not blank, so blanks inside the row stay and a blank row
  // gives 0: 'a', ' ', 'b', ' ' gives 3. No terminator is written, so callers must use the length.
  std::size_t length = 0;
  for (int c = 0; c < screen.columns(); ++c) {
    const std::uint8_t ch = screen.CharAt(c, row);
    out[c] = ch == kNeverWritten ? ' ' : static_cast<char>(ch);
    if (out[c] != ' ') length = static_cast<std::size_t>(c) + 1;
  }
  return length;
}

// Lines gathered into blocks for write(2), on the caller's stack.
class LineWriter {
 public:
  explicit LineWriter(int fd) : fd_(fd) {}
  // False once a write has failed: where the descriptor takes nothing, there
  // is nowhere left to tell.
  bool Bytes(const char* bytes, std::size_t count) {
    if (used_ + count > sizeof block_ && !Flush()) return false;
    // A count above the block's size has forced the flush above, so nothing older is waiting and
    // writing past the block keeps the order.
    if (count > sizeof block_) return WriteBlock(fd_, bytes, count);
    std::memcpy(block_ + used_, bytes, count);
    used_ += count;
    return true;
  }
  bool Line(const char* text, std::size_t length) {
    // The extra byte is for the newline. Unlike Bytes there is no way round the block, so a line
    // must fit in it whole.
    if (used_ + length + 1 > sizeof block_ && !Flush()) return false;
    std::memcpy(block_ + used_, text, length);
    used_ += length;
    block_[used_++] = '\n';
    return true;
  }
  bool Flush() {
    const bool written = WriteBlock(fd_, block_, used_);
    used_ = 0;
    return written;
  }

 private:
  int fd_;
  char block_[4096];
  std::size_t used_ = 0;
};

}  // namespace

void Transcript::Start(const Screen* screen) {
  // Only the pointer is kept: the screen must outlive its use here, and every method that reads
  // rows needs Start first.
  screen_ = screen;
  scrolled_count_ = 0;
}

void Transcript::BeforeScroll() {
  const int count = scrolled_count_;
  if (count >= kMaxScrolledRows) return;
  // Copies the top row, so this must run while the screen still holds it.
  scrolled_lengths_[count] = static_cast<std::uint8_t>(RowInto(*screen_, 0, scrolled_[count]));
  // Raised last: a handler that interrupts the copy sees the old count and still finds the row on
  // the screen.
  scrolled_count_ = count + 1;
}

std::string Transcript::scrolled_off() const {
  std::string text;
  for (int r = 0; r < scrolled_count_; ++r) {
    text.append(scrolled_[r], scrolled_lengths_[r]);
    text += '\n';
  }
  return text;
}

std::string Transcript::RowText(int row) const {
  char text[kMaxScreenColumns];
  return std::string(text, RowInto(*screen_, row, text));
}

std::string Transcript::Text() const {
  std::string text = scrolled_off();
  for (int r = 0; r <= screen_->last_written_row(); ++r) text += RowText(r) + '\n';
  return text;
}

// The null prefix is never read, as its length is 0.
void Transcript::Write(int fd) const { WriteAfter(fd, nullptr, 0); }

void Transcript::WriteAfter(int fd, const char* prefix, std::size_t length) const {
  LineWriter out(fd);
  if (length > 0 && !out.Bytes(prefix, length)) return;
  const int count = scrolled_count_;
  for (int r = 0; r < count; ++r) {
    if (!out.Line(scrolled_[r], scrolled_lengths_[r])) return;
  }
  char text[kMaxScreenColumns];
  for (int r = 0; r <= screen_->last_written_row(); ++r) {
    // RowInto fills text before Line runs, whichever argument is evaluated first.
    if (!out.Line(text, RowInto(*screen_, r, text))) return;
  }
  // LineWriter has no destructor that flushes: without this call the last partial block, which may
  // be the whole of a short transcript, would be lost.
  static_cast<void>(out.Flush());
}
