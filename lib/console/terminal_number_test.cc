// SPDX-License-Identifier: MIT
#include "lib/console/terminal_number.h"

#include <string>

#include <sys/sysmacros.h>

#include <gtest/gtest.h>

namespace {

// Lines as /proc/PID/stat has them: pid (comm) state ppid pgrp session tty_nr
// tpgid ..., with the terminal's number in tty_nr.
std::string StatLine(const std::string& command, const std::string& tty_nr) {
  // The name goes in unescaped, so "a (b) c) d" puts a ')' ahead of the one that closes the field:
  // the fields after the name can only be found from the last ')' in the line.
  return "4242 (" + command + ") S 4000 4242 4000 " + tty_nr +
         " 4242 4194304 118 0 0 0 0 0 0 0 20 0 1 0 97052 9678848 896 18446744073709551615\n";
}

// Each tty_nr is the packed number in decimal, checked against makedev: 34821 is 136 * 256 + 5, so
// 136,5, and 1027 is 4 * 256 + 3, so 4,3. Lines that are cut short, lack the parentheses or have a
// letter among the digits must give 0, the same as no terminal.
TEST(TerminalNumber, ReadOffAStatLine) {
  struct {
    const char* name;
    std::string line;
    dev_t number;  // 0: none
  } cases[] = {
      {"pts/0", StatLine("normify", "34816"), makedev(136, 0)},
      {"pts/5", StatLine("normify", "34821"), makedev(136, 5)},
      {"pts/255", StatLine("normify", "35071"), makedev(136, 255)},
      // Minors past 255 keep their high bits in bits 20 and up.
      {"pts/256 as 136,256", StatLine("normify", std::to_string((1 << 20) | (136 << 8))),
       makedev(136, 256)},
      {"pts/300 as 136,300", StatLine("normify", std::to_string((1 << 20) | (136 << 8) | 44)),
       makedev(136, 300)},
      {"pts/1000 as 139,232", StatLine("vup", std::to_string((139 << 8) | 232)), makedev(139, 232)},
      {"tty3", StatLine("unvup", "1027"), makedev(4, 3)},
      {"a name with blanks and parentheses", StatLine("a (b) c) d", "34817"), makedev(136, 1)},
      {"no terminal", StatLine("normify", "0"), 0},
      {"cut short", "4242 (normify) S 4000 4242", 0},
      {"no name", "4242 normify S 4000 4242 4000 34816 1", 0},
      {"not a number", StatLine("normify", "34x16"), 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TerminalNumberFromStat(c.line), c.number) << c.name;
  }
}

// Two numbers may name one node, since each major goes on where the one before ends: 137,44 gives
// (137 - 136) * 256 + 44 = 300, as 136,300 does, and 143,255 gives 7 * 256 + 255 = 2047. The
// nullptr rows include the nearest misses: 4,0, 4,64 and major 144.
TEST(TerminalNumber, NamesTheNodeOfPseudoTerminalsAndConsoles) {
  struct {
    dev_t number;
    const char* path;  // nullptr: none
  } cases[] = {
      {makedev(136, 0), "/dev/pts/0"},    {makedev(136, 300), "/dev/pts/300"},
      {makedev(137, 44), "/dev/pts/300"}, {makedev(143, 255), "/dev/pts/2047"},
      {makedev(4, 1), "/dev/tty1"},       {makedev(4, 63), "/dev/tty63"},
      {makedev(4, 0), nullptr},           {makedev(4, 64), nullptr},
      {makedev(5, 0), nullptr},           {makedev(144, 0), nullptr},
  };
  for (const auto& c : cases) {
    char path[64] = "";
    const bool named = TerminalNodeOf(c.number, path, sizeof path);
    EXPECT_EQ(named, c.path != nullptr) << major(c.number) << "," << minor(c.number);
    // Where no node is expected only the return value counts; what the call leaves in the buffer
    // is not checked.
    if (c.path != nullptr) {
      EXPECT_STREQ(path, c.path);
    }
  }
}

}  // namespace
