// SPDX-License-Identifier: MIT
#include "lib/console/position.h"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(AnswerScanner, FindsTheAnswerAmongTypedKeys) {
  struct {
    std::string input;
    bool answered;
    int row, column;
    std::string keys;
  } cases[] = {
      {"\x1b[7;1R", true, 7, 1, ""},
      {"ab\x1b[12;40Rcd", true, 12, 40, "abcd"},
      {"\x1b[A\x1b[3;4R", true, 3, 4, "\x1b[A"},  // an arrow key typed before
      {"\x1b[5R", false, 0, 0, "\x1b[5R"},        // no column: not an answer
      {"\x1b[0;4R", false, 0, 0, "\x1b[0;4R"},    // rows count from 1
      {"x\x1b", false, 0, 0, "x\x1b"},            // a lone Escape at the end
      // a number too long for any terminal stays at the largest value
      {"\x1b[99999999999999999999;2R", true, 99999, 2, ""},
  };
  for (const auto& c : cases) {
    AnswerScanner scanner;
    bool answered = false;
    for (char ch : c.input) answered = scanner.Feed(ch) || answered;
    scanner.EndOfInput();
    EXPECT_EQ(answered, c.answered) << c.input;
    if (c.answered) {
      EXPECT_EQ(scanner.row(), c.row) << c.input;
      EXPECT_EQ(scanner.column(), c.column) << c.input;
    }
    EXPECT_EQ(std::string(scanner.keys()), c.keys) << c.input;
  }
}

TEST(AnswerScanner, KeepsAtMostItsRoomOfKeys) {
  AnswerScanner scanner;
  for (std::size_t i = 0; i < AnswerScanner::kMaxKeys + 100; ++i) scanner.Feed('k');
  EXPECT_EQ(scanner.keys().size(), AnswerScanner::kMaxKeys);
}

}  // namespace
