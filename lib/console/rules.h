// SPDX-License-Identifier: MIT
// The character rules of the console: one character at a time they decide
// what happens on the screen (screen.h). Carriage return goes to the first
// column; line feed goes one row down, scrolling on the bottom row; backspace
// goes one column left except in the first column, erasing nothing; bell
// beeps; every other code is shown at the cursor, and after the last column
// the cursor goes to the start of the next row (scrolling on the bottom row).
//
// The window is the whole screen. What cannot be read off the cells
// afterwards, a scroll about to happen and a bell, is told to a watcher: the
// display that shows the screen.
#ifndef CONSOLE_RULES_H_
#define CONSOLE_RULES_H_

#include <cstdint>
#include <string_view>

#include "lib/console/screen.h"

class ScreenWatcher {
 public:
  virtual ~ScreenWatcher() = default;
  // The screen is about to scroll up one row; the cells still hold the rows
  // as they were before it.
  virtual void BeforeScroll() = 0;
  virtual void Bell() = 0;
};

class CharacterRules {
 public:
  // The cursor starts at (column, row), 0-based, clamped into the screen.
  void Start(Screen* screen, int column, int row, std::uint8_t attribute, ScreenWatcher* watcher);

  void Put(std::uint8_t ch);
  void Put(std::string_view text);
  // 1-based; returns false (and does nothing) outside the window.
  bool Move(int column, int row);
  void SetAttribute(std::uint8_t attribute) { attribute_ = attribute; }

  int column() const { return column_; }  // 0-based
  int row() const { return row_; }
  std::uint8_t attribute() const { return attribute_; }

 private:
  void NextRow();

  Screen* screen_ = nullptr;
  ScreenWatcher* watcher_ = nullptr;
  int column_ = 0, row_ = 0;
  std::uint8_t attribute_ = kDefaultAttribute;
};

#endif  // CONSOLE_RULES_H_
