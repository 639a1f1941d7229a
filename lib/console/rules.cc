// SPDX-License-Identifier: MIT
#include "lib/console/rules.h"

#include <algorithm>

// Turns each character into a cursor move, a cell write or a call to the watcher. A line feed and
// a glyph in the last column both end in NextRow, which alone scrolls. Start must come first,
// because Put and Move use the screen pointer it stores.
void CharacterRules::Start(Screen* screen, int column, int row, std::uint8_t attribute,
                           ScreenWatcher* watcher) {
  screen_ = screen;
  watcher_ = watcher;
  column_ = std::clamp(column, 0, screen->columns() - 1);
  row_ = std::clamp(row, 0, screen->rows() - 1);
  attribute_ = attribute;
}

void CharacterRules::NextRow() {
  if (row_ < screen_->rows() - 1) {
    ++row_;
    return;
  }
  // ScrollUp discards the top row, so the watcher has to run first; row_ stays on the bottom row.
  watcher_->BeforeScroll();
  screen_->ScrollUp(attribute_);
}

void CharacterRules::Put(std::uint8_t ch) {
  switch (ch) {
    case '\r':
      column_ = 0;
      return;
    case '\n':
      NextRow();
      return;
    case '\b':
      if (column_ > 0) --column_;
      return;
    case '\a':
      watcher_->Bell();
      return;
    default:
      break;
  }
  screen_->Set(column_, row_, GlyphFor(ch), attribute_);
  if (column_ < screen_->columns() - 1) {
    ++column_;
    return;
  }
  column_ = 0;
  NextRow();
}

void CharacterRules::Put(std::string_view text) {
  for (char c : text) Put(static_cast<std::uint8_t>(c));
}

bool CharacterRules::Move(int column, int row) {
  if (column < 1 || column > screen_->columns() || row < 1 || row > screen_->rows()) return false;
  column_ = column - 1;
  row_ = row - 1;
  return true;
}
