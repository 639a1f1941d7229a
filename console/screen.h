// The character rules of the console and the screen in memory.
//
// `Screen` holds the window, the cursor and the text attribute and decides,
// one character at a time, what each character does: carriage return, line
// feed (scrolling on the bottom row), backspace, bell, and every other code
// shown at the cursor with a wrap after the last column. It tells a `Display`
// what it decided; a display shows it and decides nothing.
//
// `MemoryScreen` is the display that keeps the cells itself and can write
// them out as text: the rows that scrolled off, then the rows down to the last
// one written, trailing blanks cut.
#ifndef CONSOLE_SCREEN_H_
#define CONSOLE_SCREEN_H_

#include <cstdint>
#include <string>
#include <string_view>

constexpr int kMaxScreenColumns = 255;
constexpr int kMaxScreenRows = 255;
constexpr std::uint8_t kDefaultAttribute = 0x07;  // light grey on black

// Columns and rows here are 0-based screen positions.
class Display {
 public:
  virtual ~Display() = default;
  // A character at (column, row) in `attribute`; the terminal's own cursor
  // then stands one column further, or at the last column awaiting a wrap.
  virtual void ShowGlyph(std::uint8_t ch, int column, int row, std::uint8_t attribute) = 0;
  virtual void CarriageReturn() = 0;
  // The cursor went one row down to `column`, `row` (no scroll).
  virtual void LineFeed(int column, int row) = 0;
  // The whole window moved up one row; the new bottom row is blank in
  // `attribute`; the cursor stays at `column` on the bottom row.
  virtual void ScrollUp(int column, std::uint8_t attribute) = 0;
  virtual void Backspace() = 0;
  virtual void Bell() = 0;
  virtual void MoveTo(int column, int row) = 0;
  virtual void SetAttribute(std::uint8_t attribute) = 0;
};

class Screen {
 public:
  // The window is the whole screen; the cursor starts at (column, row).
  void Start(int columns, int rows, int column, int row, std::uint8_t attribute,
             Display* display);

  void Put(std::uint8_t ch);
  void Put(std::string_view text);
  // 1-based; returns false (and does nothing) outside the window.
  bool Move(int column, int row);
  void SetAttribute(std::uint8_t attribute);

  int columns() const { return columns_; }
  int rows() const { return rows_; }
  int column() const { return column_; }  // 0-based
  int row() const { return row_; }
  std::uint8_t attribute() const { return attribute_; }

 private:
  void NextRow();

  int columns_ = 80, rows_ = 25;
  int column_ = 0, row_ = 0;
  std::uint8_t attribute_ = kDefaultAttribute;
  Display* display_ = nullptr;
};

// The character a display shows for a code: printable ASCII as it is, any
// other code as '?'.
inline char GlyphFor(std::uint8_t ch) { return ch >= 32 && ch < 127 ? static_cast<char>(ch) : '?'; }

class MemoryScreen : public Display {
 public:
  void Reset(int columns, int rows, std::uint8_t attribute);

  void ShowGlyph(std::uint8_t ch, int column, int row, std::uint8_t attribute) override;
  void CarriageReturn() override {}
  void LineFeed(int, int) override {}
  void ScrollUp(int column, std::uint8_t attribute) override;
  void Backspace() override {}
  void Bell() override {}
  void MoveTo(int, int) override {}
  void SetAttribute(std::uint8_t) override {}

  std::uint8_t CharAt(int column, int row) const { return chars_[row][column]; }
  std::uint8_t AttributeAt(int column, int row) const { return attributes_[row][column]; }
  // Row `row` as text, trailing blanks cut.
  std::string RowText(int row) const;
  // The rows that scrolled off, one line each, oldest first.
  const std::string& scrolled_off() const { return scrolled_off_; }
  // scrolled_off() followed by the rows down to the last one written.
  std::string Transcript() const;
  // The same, written to `fd` with nothing but write(2) on what is already
  // stored, so that it may run in a signal handler.
  void WriteTranscript(int fd) const;

 private:
  void AppendRow(std::string* out, int row) const;

  int columns_ = 80, rows_ = 25;
  int last_written_row_ = -1;
  std::uint8_t chars_[kMaxScreenRows][kMaxScreenColumns];
  std::uint8_t attributes_[kMaxScreenRows][kMaxScreenColumns];
  std::string scrolled_off_;
};

#endif  // CONSOLE_SCREEN_H_
