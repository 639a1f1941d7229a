// SPDX-License-Identifier: MIT
// The renderer's exact bytes: screen operations in, what goes to the terminal
// out. Each case frames the screen once after `before` (its bytes are not
// looked at; a first frame puts the cursor in place with a move), then
// applies `act` and frames again.
#include "lib/console/renderer.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "lib/console/rules.h"
#include "lib/console/screen.h"

namespace {

struct StringOutput : TerminalOutput {
  std::string bytes;
  void Send(const char* p, std::size_t n) override { bytes.append(p, n); }
};

struct Rig {
  explicit Rig(const TerminalView& view) {
    const int rows = std::min(view.rows, kMaxScreenRows);
    screen.Reset(std::min(view.columns, kMaxScreenColumns), rows);
    rules.Start(&screen, view.cursor_column, view.cursor_row - (view.rows - rows),
                kDefaultAttribute, &renderer);
    renderer.Start(&screen, &rules, view, &output);
  }
  std::string Frame() {
    renderer.Frame();
    renderer.Flush();
    return std::exchange(output.bytes, {});
  }
  Screen screen;
  CharacterRules rules;
  TerminalRenderer renderer;
  StringOutput output;
};

struct Case {
  const char* name;
  TerminalView view;  // columns, rows, cursor column, cursor row (0-based)
  std::function<void(Rig&)> before, act;
  std::string want;
};

void Nothing(Rig&) {}

TEST(TerminalRenderer, ScreenOperationsInExactBytesOut) {
  const TerminalView top = {80, 25, 0, 0};
  const TerminalView bottom = {80, 25, 0, 24};
  const Case cases[] = {
      {"the first text goes where the terminal cursor stands",
       {80, 25, 6, 3},
       Nothing,
       [](Rig& g) { g.rules.Put("ab"); },
       "\x1b[0m"
       "ab"},
      {"the same text again sends nothing", top, [](Rig& g) { g.rules.Put("12.34% done"); },
       [](Rig& g) {
         g.rules.Move(1, 1);
         g.rules.Put("12.34% done");
       },
       ""},
      {"a changed digit sends a move and the digit", top,
       [](Rig& g) { g.rules.Put("12.34% done"); },
       [](Rig& g) {
         g.rules.Move(1, 1);
         g.rules.Put("12.35");
       },
       "\x1b[1;5H"
       "5"},
      {"a short gap is filled with what it shows, a long one is a move", top,
       [](Rig& g) { g.rules.Put("abcdefghijklmn"); },
       [](Rig& g) {
         g.rules.Move(1, 1);
         g.rules.Put("XbYdefghijklmn");
       },
       "\r"
       "XbY"
       "\x1b[1;15H"},
      {"a scroll is sent after the changes before it", bottom, Nothing,
       [](Rig& g) { g.rules.Put("top\r\nnext"); },
       "\x1b[0m"
       "top"
       "\x1b"
       "D"
       "\r"
       "next"},
      {"a bell in its place", top, Nothing, [](Rig& g) { g.rules.Put("a\ab"); },
       "\x1b[0m"
       "a\ab"},
      {"the last column is never left to the terminal's wrap", top, Nothing,
       [](Rig& g) {
         g.rules.Move(79, 1);
         g.rules.Put("xy");
       },
       "\x1b[1;79H"
       "\x1b[0m"
       "xy"
       "\x1b[2;1H"},
      {"cells the console never wrote are left alone", top, [](Rig& g) { g.rules.Put("abc"); },
       [](Rig& g) {
         g.rules.Move(1, 3);
         g.rules.Put("z");
         g.rules.Move(10, 5);
       },
       "\x1b[3;1H"
       "z"
       "\x1b[5;10H"},
      {"a terminal of 300 rows is used through its bottom 255",
       {300, 300, 0, 299},
       Nothing,
       [](Rig& g) {
         g.rules.Put(std::string(256, 'w'));
         g.rules.Move(1, 1);
         g.rules.Put("b");
       },
       // The 256th 'w' wrapped at column 255 and scrolled the window.
       "\x1b[0m" + std::string(255, 'w') +
           "\x1b[300;1H"
           "\x1b"
           "D"
           "\x1b[46;1H"
           "b"
           "\x1b[300;1H"
           "w"
           "\x1b[46;2H"},
      {"a redraw below the shell's lines draws the run's rows whole",
       {80, 25, 0, 2},
       [](Rig& g) { g.rules.Put("run\r\n12"); },
       [](Rig& g) {
         g.renderer.Redraw({80, 25, 5, 10});
       },
       // The cursor stood in column 6: the rows start on the next row.
       "\x1b[12;1H"
       "\x1b[0m"
       "run"
       "\x1b[K"
       "\x1b[13;1H"
       "12"
       "\x1b[K"},
      {"after a redraw a change goes to the row it maps to",
       {80, 25, 0, 2},
       [](Rig& g) {
         g.rules.Put("run\r\n12");
         g.renderer.Redraw({80, 25, 0, 20});
       },
       [](Rig& g) { g.rules.Put("3\r\nmore"); },
       // Rows 3 and 4 now show on terminal rows 21 and 22; row 5 needs a scroll.
       "3"
       "\x1b[23;1H"
       "more"},
      {"a suspended renderer sends nothing", top, [](Rig& g) { g.renderer.Suspend(); },
       [](Rig& g) { g.rules.Put("while stopped\r\n\a"); }, ""},
  };
  for (const Case& c : cases) {
    auto rig = std::make_unique<Rig>(c.view);
    c.before(*rig);
    rig->Frame();
    c.act(*rig);
    EXPECT_EQ(rig->Frame(), c.want) << c.name;
  }
}

}  // namespace
