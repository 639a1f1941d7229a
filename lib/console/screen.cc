// SPDX-License-Identifier: MIT
#include "lib/console/screen.h"

#include <algorithm>
#include <cstring>

// Keeps a grid of glyphs and attributes and, for each row, one range of changed columns that
// writes widen and TakeChanges empties. Reset must run first, as the arrays start without values;
// no method checks a position against the size.
void Screen::Reset(int columns, int rows) {
  columns_ = std::clamp(columns, 1, kMaxScreenColumns);
  rows_ = std::clamp(rows, 1, kMaxScreenRows);
  last_written_row_ = -1;
  first_written_row_ = kMaxScreenRows;
  std::memset(chars_, kNeverWritten, sizeof chars_);
  std::memset(attributes_, kDefaultAttribute, sizeof attributes_);
  for (int r = 0; r < kMaxScreenRows; ++r) {
    // An empty range, chosen so that the first min and max in Changed take the new bounds as they
    // are.
    changed_from_[r] = kMaxScreenColumns;
    changed_to_[r] = 0;
  }
}

void Screen::Changed(int row, int from, int to) {
  // One range covers all changes: columns 3 and 10 give [3, 11), with the untouched cells between.
  changed_from_[row] = static_cast<std::int16_t>(std::min<int>(changed_from_[row], from));
  changed_to_[row] = static_cast<std::int16_t>(std::max<int>(changed_to_[row], to));
}

void Screen::Set(int column, int row, std::uint8_t glyph, std::uint8_t attribute) {
  chars_[row][column] = glyph;
  attributes_[row][column] = attribute;
  Changed(row, column, column + 1);
  last_written_row_ = std::max(last_written_row_, row);
  first_written_row_ = std::min(first_written_row_, row);
}

void Screen::ScrollUp(std::uint8_t attribute) {
  const auto width = static_cast<std::size_t>(columns_);
  for (int r = 1; r < rows_; ++r) {
    std::memcpy(chars_[r - 1], chars_[r], width);
    std::memcpy(attributes_[r - 1], attributes_[r], width);
    // Untaken changes move with their row; the shift itself marks nothing, so a display must
    // scroll too.
    changed_from_[r - 1] = changed_from_[r];
    changed_to_[r - 1] = changed_to_[r];
  }
  const int bottom = rows_ - 1;
  std::memset(chars_[bottom], ' ', width);
  std::memset(attributes_[bottom], attribute, width);
  changed_from_[bottom] = kMaxScreenColumns;
  changed_to_[bottom] = 0;
  Changed(bottom, 0, columns_);
  // The row that left the top stays part of the transcript even when nothing
  // on the screen is written any more.
  last_written_row_ = std::max(last_written_row_ - 1, -1);
  // kMaxScreenRows stands for no text and must not count down to a real row.
  if (first_written_row_ > 0 && first_written_row_ < kMaxScreenRows) --first_written_row_;
}

bool Screen::TakeChanges(int row, int* from, int* to) {
  if (changed_from_[row] >= changed_to_[row]) return false;
  *from = changed_from_[row];
  *to = changed_to_[row];
  changed_from_[row] = kMaxScreenColumns;
  changed_to_[row] = 0;
  return true;
}
