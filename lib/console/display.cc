// SPDX-License-Identifier: MIT
#include "lib/console/display.h"

#include <algorithm>

void Display::StartInMemory() {
  screen.Reset(kDefaultColumns, kDefaultRows);
  rules.Start(&screen, 0, 0, kDefaultAttribute, &transcript);
  transcript.Start(&screen);
}

void Display::StartOnTerminal(const TerminalView& view, int fd, int blocking_fd) {
  const int top = WindowTop(view);
  screen.Reset(std::max(view.columns, kMinimumScreenColumns), view.rows);
  // Terminal rows become screen rows by taking off the window's top: a cursor on row 30 with top 6
  // starts the rules on row 24.
  rules.Start(&screen, view.cursor_column, view.cursor_row - top, kDefaultAttribute, &renderer);
  output.Start(fd, blocking_fd);
  renderer.Start(&screen, &rules, view, &output);
}

// A caller that needs the terminal to have taken the frame drains `output` afterwards.
void Display::SendFrame() {
  renderer.Frame();
  renderer.Flush();
}
