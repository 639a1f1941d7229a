// SPDX-License-Identifier: MIT
// The screen that holds the cells: what the character rules (rules.h) decided
// for every position of a window of up to 255 x 255 cells, in terminal mode
// too. A cell holds the glyph shown there and its attribute; glyph 0 means
// the console never wrote the cell, so whatever a terminal shows there is not
// the console's and is left alone.
//
// For the terminal renderer each row also keeps the range of columns changed
// since the renderer last took it; for the transcript, the last row written.
// Columns and rows here count from 0.
#ifndef CONSOLE_SCREEN_H_
#define CONSOLE_SCREEN_H_

#include <cstdint>

constexpr int kMaxScreenColumns = 255;
constexpr int kMaxScreenRows = 255;
// The memory screen's size, and a terminal's that reports none.
constexpr int kDefaultColumns = 80;
constexpr int kDefaultRows = 25;
constexpr std::uint8_t kDefaultAttribute = 0x07;  // light grey on black
constexpr std::uint8_t kNeverWritten = 0;

// The glyph a display shows for a code: printable ASCII as it is, any other
// code as '?'. Never kNeverWritten.
inline std::uint8_t GlyphFor(std::uint8_t ch) { return ch >= 32 && ch < 127 ? ch : '?'; }

class Screen {
 public:
  // Every cell never written; sizes are clamped to 1..255.
  void Reset(int columns, int rows);

  int columns() const { return columns_; }
  int rows() const { return rows_; }
  std::uint8_t CharAt(int column, int row) const { return chars_[row][column]; }
  std::uint8_t AttributeAt(int column, int row) const { return attributes_[row][column]; }

  void Set(int column, int row, std::uint8_t glyph, std::uint8_t attribute);
  // Every row moves up by one, the top row is lost and the bottom row becomes
  // blanks in `attribute` (blanks the console wrote, but no text: they do not
  // count as a row written).
  void ScrollUp(std::uint8_t attribute);

  // The last and the first row written, moving up with a scroll: -1 and
  // kMaxScreenRows while no text is on the screen.
  int last_written_row() const { return last_written_row_; }
  int first_written_row() const { return first_written_row_; }

  // The columns [from, to) of `row` changed since the last call; false when
  // none did. The range is forgotten once taken.
  bool TakeChanges(int row, int* from, int* to);

 private:
  void Changed(int row, int from, int to);

  int columns_ = kDefaultColumns, rows_ = kDefaultRows;
  int last_written_row_ = -1;
  int first_written_row_ = kMaxScreenRows;
  std::uint8_t chars_[kMaxScreenRows][kMaxScreenColumns];
  std::uint8_t attributes_[kMaxScreenRows][kMaxScreenColumns];
  std::int16_t changed_from_[kMaxScreenRows];
  std::int16_t changed_to_[kMaxScreenRows];
};

#endif  // CONSOLE_SCREEN_H_
