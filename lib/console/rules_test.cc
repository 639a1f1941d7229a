// SPDX-License-Identifier: MIT
#include "lib/console/rules.h"

#include "lib/console/screen.h"
#include "lib/console/transcript.h"

#include <string>

#include <gtest/gtest.h>

namespace {

// The rules on an 80 x 25 screen shown by the transcript writer.
class ScreenTest : public testing::Test {
 protected:
  // The cells get their size first, because the rules clamp the starting cursor to it. The
  // transcript reads the same cells and is also the rules' watcher.
  void SetUp() override {
    cells_.Reset(80, 25);
    memory_.Start(&cells_);
    screen_.Start(&cells_, 0, 0, kDefaultAttribute, &memory_);
  }
  // 1-based, as the console reports it.
  std::pair<int, int> Cursor() const { return {screen_.column() + 1, screen_.row() + 1}; }

  Screen cells_;
  Transcript memory_;
  CharacterRules screen_;
};

TEST_F(ScreenTest, TextFillingARowWrapsAndALineEndThenLeavesOneEmptyRow) {
  screen_.Put(std::string(80, 'a'));
  EXPECT_EQ(Cursor(), std::make_pair(1, 2));
  // The 80th character has already moved the cursor to row 2, so this line end leaves that row
  // empty and goes on to row 3.
  screen_.Put("\r\n");
  EXPECT_EQ(Cursor(), std::make_pair(1, 3));
  screen_.Put("b");
  EXPECT_EQ(memory_.RowText(0), std::string(80, 'a'));
  EXPECT_EQ(memory_.RowText(1), "");
  EXPECT_EQ(memory_.RowText(2), "b");
}

TEST_F(ScreenTest, LineEndOnBottomRowScrollsInTheCurrentAttribute) {
  for (int r = 1; r <= 25; ++r) {
    // Placing each row by a move fills all 25 rows without a line end, so nothing has scrolled
    // before the one under test.
    screen_.Move(1, r);
    screen_.Put("row" + std::to_string(r));
  }
  // Changed only after the rows are written, so the new attribute can reach no cell but those of
  // the blank row scrolled in.
  screen_.SetAttribute(0x1E);
  screen_.Put("\r\n");
  EXPECT_EQ(Cursor(), std::make_pair(1, 25));
  EXPECT_EQ(memory_.scrolled_off(), "row1\n");
  EXPECT_EQ(memory_.RowText(0), "row2");
  EXPECT_EQ(memory_.RowText(23), "row25");
  EXPECT_EQ(memory_.RowText(24), "");
  for (int c = 0; c < 80; ++c) ASSERT_EQ(cells_.AttributeAt(c, 24), 0x1E) << c;
  EXPECT_EQ(cells_.AttributeAt(0, 23), kDefaultAttribute);
}

TEST_F(ScreenTest, CharacterInLastColumnOfBottomRowScrollsAtOnce) {
  screen_.Move(80, 25);
  screen_.Put("X");
  EXPECT_EQ(Cursor(), std::make_pair(1, 25));
  EXPECT_EQ(memory_.RowText(23), std::string(79, ' ') + "X");
  // The top row was never written, yet scrolling it off still adds an empty line to the
  // transcript.
  EXPECT_EQ(memory_.scrolled_off(), "\n");
}

TEST_F(ScreenTest, ControlCharacters) {
  screen_.Put("abc\b");
  EXPECT_EQ(Cursor(), std::make_pair(3, 1));
  EXPECT_EQ(memory_.RowText(0), "abc");  // backspace erases nothing
  screen_.Put("\r\b\a");
  EXPECT_EQ(Cursor(), std::make_pair(1, 1));  // backspace in column 1 stays
  screen_.Put("xy\n");
  EXPECT_EQ(Cursor(), std::make_pair(3, 2));  // a line feed keeps the column
  screen_.Put("\t");
  EXPECT_EQ(Cursor(), std::make_pair(4, 2));  // a tab is a character like any other
  // The line feed left the cursor in column 3, so the two cells skipped before it read as blanks.
  EXPECT_EQ(memory_.RowText(1), "  ?");
}

TEST_F(ScreenTest, MoveOutsideTheWindowIsIgnored) {
  screen_.Move(10, 5);
  struct {
    // The first four each lie one step past one edge of the 80 x 25 screen.
    int column, row;
  } outside[] = {{0, 5}, {81, 5}, {1, 0}, {1, 26}, {255, 255}};
  for (auto [column, row] : outside) {
    EXPECT_FALSE(screen_.Move(column, row)) << column << "," << row;
    EXPECT_EQ(Cursor(), std::make_pair(10, 5));
  }
  screen_.Put("z");
  // Cells count from 0, so column 10 of row 5 is (9, 4).
  EXPECT_EQ(cells_.CharAt(9, 4), 'z');
  EXPECT_TRUE(screen_.Move(80, 25));
  EXPECT_EQ(Cursor(), std::make_pair(80, 25));
}

TEST_F(ScreenTest, TranscriptHoldsScrolledRowsThenRowsDownToTheLastWritten) {
  screen_.Put("\r\nfirst   \r\n");
  // The blanks after "first" are trimmed, and row 3, where the cursor waits, is left out because
  // nothing was written there.
  EXPECT_EQ(memory_.Text(), "\nfirst\n");
  // From row 3, 22 line ends reach row 25 and the other two scroll.
  for (int i = 0; i < 24; ++i) screen_.Put("\r\n");
  screen_.Put("last");
  // Rows 1 ("") and 2 ("first") are gone off the top; "last" is on row 25.
  EXPECT_EQ(memory_.scrolled_off(), "\nfirst\n");
  EXPECT_EQ(memory_.Text(), "\nfirst\n" + std::string(24, '\n') + "last\n");
}

TEST(ScreenStart, StartPositionIsKeptAndClampedToTheWindow) {
  Screen cells;
  cells.Reset(40, 10);
  Transcript memory;
  memory.Start(&cells);
  CharacterRules screen;
  screen.Start(&cells, 5, 9, kDefaultAttribute, &memory);
  EXPECT_EQ(screen.column(), 5);
  EXPECT_EQ(screen.row(), 9);
  // Starting again replaces the old position; 99 is cut to the last column, 39, and the last row,
  // 9.
  screen.Start(&cells, 99, 99, kDefaultAttribute, &memory);
  EXPECT_EQ(screen.column(), 39);
  EXPECT_EQ(screen.row(), 9);
}

}  // namespace
