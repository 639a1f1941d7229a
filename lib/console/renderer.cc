// SPDX-License-Identifier: MIT
// Every byte the renderer sends to the terminal:
//   ESC [ r ; c H      move the cursor to terminal row r, column c (1-based)
//   CR                 to the first column of the cursor's row
//   ESC D              index: on the bottom row the terminal scrolls up one
//                      row, the column stays (a line feed would get a carriage
//                      return from the driver's ONLCR, or not, by its modes)
//   ESC [ K            erase to the end of the row, when a row is drawn whole
//   ESC [ 0 m          the terminal's default colours: the normal attribute,
//                      the only one the console writes in
//   BEL                the bell, as itself
//   32 to 126          a glyph at the cursor; every other code shows as '?'
// The terminal's own wrapping is never relied on: after a glyph in the last
// column the cursor counts as unknown and the next glyph or the cursor's
// place is reached by a move. (The console itself adds ESC [ 6 n, the
// position question; see console.cc.)
#include "lib/console/renderer.h"

#include <algorithm>
#include <cstring>

#include "lib/real6/real6.h"

namespace {

constexpr char kIndex[] =
    "\x1b"
    "D";
constexpr char kEraseToEnd[] = "\x1b[K";
constexpr char kNormalColours[] = "\x1b[0m";

}  // namespace

void TerminalRenderer::Start(Screen* screen, const CharacterRules* rules, const TerminalView& view,
                             TerminalOutput* output) {
  screen_ = screen;
  rules_ = rules;
  output_ = output;
  suspended_ = false;
  length_ = 0;
  SetWindow(view);
  offset_ = 0;
  run_top_ = rules->row();
  // The terminal's cursor counts as unknown even so: after a glyph in its
  // last column a terminal reports that column but puts the next glyph on
  // the next row. The first glyph goes there by a move, which ends that.
  Forget();
}

int WindowTop(const TerminalView& view) {
  const int rows = std::clamp(view.rows, 1, kMaxScreenRows);
  return std::clamp(view.cursor_row, 0, std::max(view.rows - rows, 0));
}

void TerminalRenderer::SetWindow(const TerminalView& view) {
  columns_ = std::clamp(view.columns, 1, kMaxScreenColumns);
  rows_ = std::clamp(view.rows, 1, kMaxScreenRows);
  window_top_ = WindowTop(view);
  terminal_columns_ = view.columns;
  terminal_rows_ = view.rows;
}

bool TerminalRenderer::StillShown(const TerminalView& view) const {
  return !suspended_ && cursor_known_ && view.columns == terminal_columns_ &&
         view.rows == terminal_rows_ && view.cursor_row == window_top_ + cursor_row_ &&
         view.cursor_column == cursor_column_;
}

int TerminalRenderer::RunTopTerminalRow() const {
  return window_top_ + offset_ + std::min(run_top_, screen_->first_written_row());
}

void TerminalRenderer::Forget() {
  std::memset(shown_, kNeverWritten, sizeof shown_);
  std::memset(shown_attributes_, kDefaultAttribute, sizeof shown_attributes_);
  cursor_known_ = false;
  attribute_known_ = false;
}

void TerminalRenderer::Append(const char* bytes, std::size_t count) {
  if (length_ + count > kBufferSize) Flush();
  std::memcpy(buffer_ + length_, bytes, count);
  length_ += count;
}

void TerminalRenderer::AppendNumber(int value) {
  const NumberText text = IntegerText(value);
  Append(text.chars, text.length);
}

void TerminalRenderer::Flush() {
  if (length_ > 0) output_->Send(buffer_, length_);
  length_ = 0;
}

void TerminalRenderer::MoveTo(int column, int window_row) {
  if (cursor_known_ && cursor_row_ == window_row) {
    if (cursor_column_ == column) return;
    if (column == 0) {
      AppendChar('\r');
      cursor_column_ = 0;
      return;
    }
    // A short way right is cheaper as the glyphs the terminal already shows
    // there than as a move.
    const int gap = column - cursor_column_;
    const int move_length =
        4 + IntegerText(window_top_ + window_row + 1).length + IntegerText(column + 1).length;
    if (gap > 0 && gap <= move_length) {
      const std::uint8_t* shown = shown_[window_row];
      bool same = attribute_known_;
      for (int c = cursor_column_; c < column && same; ++c) {
        same = shown[c] != kNeverWritten && shown_attributes_[window_row][c] == attribute_;
      }
      if (same) {
        Append(reinterpret_cast<const char*>(shown + cursor_column_),
               static_cast<std::size_t>(gap));
        cursor_column_ = column;
        return;
      }
    }
  }
  Append("\x1b[", 2);
  AppendNumber(window_top_ + window_row + 1);
  AppendChar(';');
  AppendNumber(column + 1);
  AppendChar('H');
  cursor_known_ = true;
  cursor_column_ = column;
  cursor_row_ = window_row;
}

void TerminalRenderer::SetAttribute(std::uint8_t attribute) {
  if (attribute_known_ && attribute_ == attribute) return;
  Append(kNormalColours, sizeof kNormalColours - 1);
  attribute_known_ = true;
  attribute_ = attribute;
}

// At the cursor, which then goes one column right, or becomes unknown after
// the last column.
void TerminalRenderer::Glyph(std::uint8_t glyph, std::uint8_t attribute) {
  SetAttribute(attribute);
  AppendChar(static_cast<char>(glyph));
  shown_[cursor_row_][cursor_column_] = glyph;
  shown_attributes_[cursor_row_][cursor_column_] = attribute;
  if (++cursor_column_ >= columns_) cursor_known_ = false;
}

void TerminalRenderer::DrawRow(int row, int window_row, int from, int to) {
  to = std::min(to, columns_);
  for (int c = from; c < to; ++c) {
    const std::uint8_t glyph = screen_->CharAt(c, row);
    const std::uint8_t attribute = screen_->AttributeAt(c, row);
    if (glyph == kNeverWritten) continue;
    if (shown_[window_row][c] == glyph && shown_attributes_[window_row][c] == attribute) continue;
    MoveTo(c, window_row);
    Glyph(glyph, attribute);
  }
}

void TerminalRenderer::DrawChanges() {
  for (int r = 0; r < screen_->rows(); ++r) {
    const int window_row = r + offset_;
    // A row below the window keeps its changes until a scroll brings it in.
    if (window_row >= rows_) break;
    int from, to;
    if (!screen_->TakeChanges(r, &from, &to) || window_row < 0) continue;
    DrawRow(r, window_row, from, to);
  }
}

// The terminal scrolls up one row: index on its bottom row.
void TerminalRenderer::ScrollWindow() {
  const int bottom = rows_ - 1;
  if (!cursor_known_ || cursor_row_ != bottom) MoveTo(cursor_known_ ? cursor_column_ : 0, bottom);
  Append(kIndex, sizeof kIndex - 1);
  for (int r = 1; r < rows_; ++r) {
    std::memcpy(shown_[r - 1], shown_[r], static_cast<std::size_t>(columns_));
    std::memcpy(shown_attributes_[r - 1], shown_attributes_[r], static_cast<std::size_t>(columns_));
  }
  std::memset(shown_[bottom], ' ', static_cast<std::size_t>(columns_));
  std::memset(shown_attributes_[bottom], rules_->attribute(), static_cast<std::size_t>(columns_));
}

// A row below the window (only after a redraw) is brought in: what is above
// it is drawn first, then the terminal scrolls until the window shows it.
void TerminalRenderer::KeepInWindow(int row) {
  while (row + offset_ > rows_ - 1) {
    DrawChanges();
    ScrollWindow();
    --offset_;
  }
}

void TerminalRenderer::BeforeScroll() {
  if (run_top_ > 0) --run_top_;
  if (suspended_) return;
  KeepInWindow(screen_->rows() - 1);
  DrawChanges();
  // The screen's bottom row on the window's bottom row: the terminal scrolls
  // with it. Above it (after a redraw high up) the rows stay where they are on
  // the terminal and the screen's rows simply map one row lower.
  if (screen_->rows() - 1 + offset_ >= rows_ - 1) {
    ScrollWindow();
  } else {
    ++offset_;
  }
}

void TerminalRenderer::Bell() {
  if (suspended_) return;
  DrawChanges();
  AppendChar('\a');
}

void TerminalRenderer::PlaceCursor() {
  const int column = std::min(rules_->column(), columns_ - 1);
  const int window_row = std::clamp(rules_->row() + offset_, 0, rows_ - 1);
  MoveTo(column, window_row);
}

void TerminalRenderer::Frame() {
  if (suspended_) return;
  KeepInWindow(rules_->row());
  DrawChanges();
  PlaceCursor();
}

void TerminalRenderer::Redraw(const TerminalView& view) {
  length_ = 0;
  SetWindow(view);
  Forget();
  const int first = std::min(run_top_, screen_->first_written_row());
  const int last = std::max({screen_->last_written_row(), rules_->row(), first});
  int start = view.cursor_row - window_top_;
  if (start < 0) start = 0;
  cursor_known_ = view.cursor_row - window_top_ >= 0 && view.cursor_column < columns_;
  cursor_row_ = start;
  cursor_column_ = view.cursor_column;
  if (view.cursor_column > 0) ++start;
  // Room for the rows: the terminal scrolls the shell's lines up as far as
  // the run's rows go past its bottom.
  // Rows beyond what the window holds are cut at the top.
  const int excess = start + (last - first) - (rows_ - 1);
  for (int i = 0; i < excess && start > 0; ++i) {
    ScrollWindow();
    --start;
  }
  if (start + (last - first) > rows_ - 1) start = rows_ - 1 - (last - first);
  offset_ = start - first;
  suspended_ = false;
  for (int r = first; r <= last; ++r) {
    const int window_row = r + offset_;
    if (window_row < 0 || window_row >= rows_) continue;
    MoveTo(0, window_row);
    int end = std::min(screen_->columns(), columns_);
    while (end > 0 &&
           (screen_->CharAt(end - 1, r) == kNeverWritten || screen_->CharAt(end - 1, r) == ' ')) {
      --end;
    }
    for (int c = 0; c < end; ++c) {
      const std::uint8_t glyph = screen_->CharAt(c, r);
      Glyph(glyph == kNeverWritten ? ' ' : glyph, screen_->AttributeAt(c, r));
    }
    if (end < columns_) {
      SetAttribute(rules_->attribute());
      Append(kEraseToEnd, sizeof kEraseToEnd - 1);
      std::memset(shown_[window_row] + end, ' ', static_cast<std::size_t>(columns_ - end));
      std::memset(shown_attributes_[window_row] + end, attribute_,
                  static_cast<std::size_t>(columns_ - end));
    }
  }
  int from, to;
  for (int r = 0; r < screen_->rows(); ++r) static_cast<void>(screen_->TakeChanges(r, &from, &to));
  PlaceCursor();
}
