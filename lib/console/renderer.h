// SPDX-License-Identifier: MIT
// The terminal renderer: shows the screen (screen.h) on a terminal by sending
// the difference between what the terminal shows and the screen's cells. It
// keeps its own copy of what it has put on the terminal, so drawing the same
// text again sends nothing. Nothing is written until Flush, which the console
// calls about 30 times a second; a scroll and a bell are sent in their place,
// after the changes before them, so rows leave the top in the state they were
// drawn. The terminal's cursor ends where the screen's cursor is.
//
// The screen shows in a window of the terminal at its left edge, at most
// 255 x 255: on a taller terminal the bottom-most such window that holds the
// terminal's cursor (WindowTop), so that a run started near the top stays
// where it started. Screen row r shows on window row r + offset; the offset is 0
// from the start and changes only when the run's rows are drawn again below
// the shell's lines (Redraw). Cells outside the window are not sent.
#ifndef CONSOLE_RENDERER_H_
#define CONSOLE_RENDERER_H_

#include <cstddef>
#include <cstdint>

#include "lib/console/rules.h"
#include "lib/console/screen.h"

// Where the renderer's bytes go; the terminal in the console, a string in the
// renderer's tests.
class TerminalOutput {
 public:
  virtual ~TerminalOutput() = default;
  virtual void Send(const char* bytes, std::size_t count) = 0;
};

// Size and cursor of the terminal, 0-based; the size as the driver reports it.
struct TerminalView {
  int columns = kDefaultColumns, rows = kDefaultRows;
  int cursor_column = 0, cursor_row = 0;
};

// The terminal row (0-based) of the window's top row for `view`.
int WindowTop(const TerminalView& view);

class TerminalRenderer : public ScreenWatcher {
 public:
  // The screen starts with the window's size and the terminal cursor's place;
  // nothing on the terminal is the console's yet.
  void Start(Screen* screen, const CharacterRules* rules, const TerminalView& view,
             TerminalOutput* output);

  void BeforeScroll() override;
  void Bell() override;

  // Appends the difference and the cursor's move; Flush sends what is
  // appended. A full buffer is sent at once.
  void Frame();
  void Flush();

  // The terminal is no longer known to show the screen (a stop, a resize):
  // nothing is appended until Redraw.
  void Suspend() { suspended_ = true; }
  bool suspended() const { return suspended_; }
  // Draws the run's rows again, whole and cut at the width, from the start of
  // the terminal cursor's row (or of the next row when the cursor is not in
  // the first column), scrolling the terminal as far as they need. The run's
  // rows are those from where the console started, or from the first row
  // written, down to the last row written or the cursor's.
  void Redraw(const TerminalView& view);
  // Once every frame is sent: whether the terminal, as `view` finds it, still
  // shows the screen as the renderer left it (same size, its cursor where
  // the renderer put it), so that nothing needs drawing again.
  bool StillShown(const TerminalView& view) const;
  // The terminal row (0-based) where the run's rows begin now: the row where
  // the console started, or the first row written when that is higher;
  // negative once they have scrolled off the top.
  int RunTopTerminalRow() const;
  // The terminal's size as last given.
  int terminal_columns() const { return terminal_columns_; }
  int terminal_rows() const { return terminal_rows_; }

 private:
  static constexpr std::size_t kBufferSize = 16384;

  void Append(const char* bytes, std::size_t count);
  void AppendChar(char c) { Append(&c, 1); }
  void AppendNumber(int value);
  void SetWindow(const TerminalView& view);
  void MoveTo(int column, int window_row);
  void SetAttribute(std::uint8_t attribute);
  void Glyph(std::uint8_t glyph, std::uint8_t attribute);
  void DrawChanges();
  void DrawRow(int row, int window_row, int from, int to);
  void ScrollWindow();
  void KeepInWindow(int row);
  void PlaceCursor();
  void Forget();

  Screen* screen_ = nullptr;  // its changes are taken as they are sent
  const CharacterRules* rules_ = nullptr;
  TerminalOutput* output_ = nullptr;
  bool suspended_ = false;

  int columns_ = kDefaultColumns, rows_ = kDefaultRows;  // the window
  int window_top_ = 0;                                   // the terminal row of the window's top row
  int terminal_columns_ = kDefaultColumns, terminal_rows_ = kDefaultRows;
  int offset_ = 0;
  int run_top_ = 0;  // the screen row where the console started

  // What the terminal shows in the window; kNeverWritten where unknown.
  std::uint8_t shown_[kMaxScreenRows][kMaxScreenColumns];
  std::uint8_t shown_attributes_[kMaxScreenRows][kMaxScreenColumns];
  bool cursor_known_ = false;  // unknown also after the last column (a wrap pending)
  int cursor_column_ = 0, cursor_row_ = 0;
  bool attribute_known_ = false;
  std::uint8_t attribute_ = kDefaultAttribute;

  char buffer_[kBufferSize];
  std::size_t length_ = 0;
};

#endif  // CONSOLE_RENDERER_H_
