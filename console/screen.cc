#include "console/screen.h"

#include <algorithm>
#include <cstring>

#include "fileio/fileio.h"

void Screen::Start(int columns, int rows, int column, int row, std::uint8_t attribute,
                   Display* display) {
  columns_ = std::clamp(columns, 1, kMaxScreenColumns);
  rows_ = std::clamp(rows, 1, kMaxScreenRows);
  column_ = std::clamp(column, 0, columns_ - 1);
  row_ = std::clamp(row, 0, rows_ - 1);
  attribute_ = attribute;
  display_ = display;
}

void Screen::NextRow() {
  if (row_ == rows_ - 1) {
    display_->ScrollUp(column_, attribute_);
  } else {
    ++row_;
    display_->LineFeed(column_, row_);
  }
}

void Screen::Put(std::uint8_t ch) {
  switch (ch) {
    case '\r':
      column_ = 0;
      display_->CarriageReturn();
      return;
    case '\n':
      NextRow();
      return;
    case '\b':
      if (column_ > 0) {
        --column_;
        display_->Backspace();
      }
      return;
    case '\a':
      display_->Bell();
      return;
    default:
      break;
  }
  display_->ShowGlyph(ch, column_, row_, attribute_);
  if (column_ < columns_ - 1) {
    ++column_;
    return;
  }
  // A character in the last column wraps: the cursor goes to the start of the
  // next row, scrolling when this was the bottom row. The display is told as
  // a carriage return and a line feed so that it never depends on the
  // terminal's own wrapping.
  column_ = 0;
  display_->CarriageReturn();
  NextRow();
}

void Screen::Put(std::string_view text) {
  for (char c : text) Put(static_cast<std::uint8_t>(c));
}

bool Screen::Move(int column, int row) {
  if (column < 1 || column > columns_ || row < 1 || row > rows_) return false;
  column_ = column - 1;
  row_ = row - 1;
  display_->MoveTo(column_, row_);
  return true;
}

void Screen::SetAttribute(std::uint8_t attribute) {
  attribute_ = attribute;
  display_->SetAttribute(attribute);
}

void MemoryScreen::Reset(int columns, int rows, std::uint8_t attribute) {
  columns_ = std::clamp(columns, 1, kMaxScreenColumns);
  rows_ = std::clamp(rows, 1, kMaxScreenRows);
  last_written_row_ = -1;
  std::memset(chars_, ' ', sizeof chars_);
  std::memset(attributes_, attribute, sizeof attributes_);
  scrolled_off_.clear();
}

void MemoryScreen::ShowGlyph(std::uint8_t ch, int column, int row, std::uint8_t attribute) {
  chars_[row][column] = static_cast<std::uint8_t>(GlyphFor(ch));
  attributes_[row][column] = attribute;
  last_written_row_ = std::max(last_written_row_, row);
}

void MemoryScreen::ScrollUp(int, std::uint8_t attribute) {
  AppendRow(&scrolled_off_, 0);
  for (int r = 1; r < rows_; ++r) {
    std::memcpy(chars_[r - 1], chars_[r], static_cast<std::size_t>(columns_));
    std::memcpy(attributes_[r - 1], attributes_[r], static_cast<std::size_t>(columns_));
  }
  std::memset(chars_[rows_ - 1], ' ', static_cast<std::size_t>(columns_));
  std::memset(attributes_[rows_ - 1], attribute, static_cast<std::size_t>(columns_));
  // The row that scrolled off is part of the transcript even when nothing on
  // the screen is written any more.
  last_written_row_ = std::max(last_written_row_ - 1, -1);
}

void MemoryScreen::AppendRow(std::string* out, int row) const {
  int end = columns_;
  while (end > 0 && chars_[row][end - 1] == ' ') --end;
  out->append(reinterpret_cast<const char*>(chars_[row]), static_cast<std::size_t>(end));
  out->push_back('\n');
}

std::string MemoryScreen::RowText(int row) const {
  std::string text;
  AppendRow(&text, row);
  text.pop_back();
  return text;
}

std::string MemoryScreen::Transcript() const {
  std::string text = scrolled_off_;
  for (int r = 0; r <= last_written_row_; ++r) AppendRow(&text, r);
  return text;
}

void MemoryScreen::WriteTranscript(int fd) const {
  // Where standard output takes nothing, there is nowhere left to tell.
  if (!WriteBlock(fd, scrolled_off_.data(), scrolled_off_.size())) return;
  for (int r = 0; r <= last_written_row_; ++r) {
    int end = columns_;
    while (end > 0 && chars_[r][end - 1] == ' ') --end;
    if (!WriteBlock(fd, chars_[r], static_cast<std::size_t>(end)) || !WriteBlock(fd, "\n", 1))
      return;
  }
}
