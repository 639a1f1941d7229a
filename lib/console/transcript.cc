#include "lib/console/transcript.h"

#include "lib/fileio/fileio.h"

namespace {

// Row `row` of `screen` into `out` (at least kMaxScreenColumns bytes), never
// written cells as blanks and trailing blanks cut; returns its length.
std::size_t RowInto(const Screen& screen, int row, char* out) {
  std::size_t length = 0;
  for (int c = 0; c < screen.columns(); ++c) {
    const std::uint8_t ch = screen.CharAt(c, row);
    out[c] = ch == kNeverWritten ? ' ' : static_cast<char>(ch);
    if (out[c] != ' ') length = static_cast<std::size_t>(c) + 1;
  }
  return length;
}

}  // namespace

void Transcript::Start(const Screen* screen) {
  screen_ = screen;
  scrolled_off_.clear();
}

void Transcript::BeforeScroll() {
  scrolled_off_ += RowText(0);
  scrolled_off_ += '\n';
}

std::string Transcript::RowText(int row) const {
  char text[kMaxScreenColumns];
  return std::string(text, RowInto(*screen_, row, text));
}

std::string Transcript::Text() const {
  std::string text = scrolled_off_;
  for (int r = 0; r <= screen_->last_written_row(); ++r) text += RowText(r) + '\n';
  return text;
}

void Transcript::Write(int fd) const {
  // Where standard output takes nothing, there is nowhere left to tell.
  if (!WriteBlock(fd, scrolled_off_.data(), scrolled_off_.size())) return;
  char text[kMaxScreenColumns + 1];
  for (int r = 0; r <= screen_->last_written_row(); ++r) {
    const std::size_t length = RowInto(*screen_, r, text);
    text[length] = '\n';
    if (!WriteBlock(fd, text, length + 1)) return;
  }
}
