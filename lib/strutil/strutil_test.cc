// SPDX-License-Identifier: MIT
#include "lib/strutil/strutil.h"

#include <string>

#include <gtest/gtest.h>

namespace {

// Runs tables of cases through the string routines, with empty, full and past-the-end inputs among
// them. S builds a short string from text, and Str turns a result back by its length, so zero
// bytes survive and bytes past the length go uncompared. Table rows are traced, so a failure names
// its case.
std::string Str(const ShortStr& s) { return std::string(s.view()); }
ShortStr S(const std::string& text) { return StrFrom(text); }

TEST(StrUtil, Fill) {
  struct Case {
    char ch;
    // Kept as an int so that the trace prints a number; an 8-bit count would print as a character.
    int count;
    std::string want;
  };
  const Case cases[] = {
      {'*', 0, ""},
      {'*', 1, "*"},
      {'*', 255, std::string(255, '*')},
      {'\0', 3, std::string(3, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    EXPECT_EQ(Str(FillStr(c.ch, static_cast<std::uint8_t>(c.count))), c.want);
  }
}

TEST(StrUtil, CharAt) {
  struct Case {
    std::string s;
    int index;
    int want;
  };
  const Case cases[] = {
      {"abc", 1, 'a'},
      {"abc", 3, 'c'},
      {"abc", 0, 3},
      {"", 0, 0},
      {std::string(255, 'x'), 0, 255},
      {"\xE9", 1, 0xE9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s + " at " + std::to_string(c.index));
    // Goes through unsigned char because 0xE9 would compare as -23 where char is signed.
    EXPECT_EQ(static_cast<unsigned char>(CharAtStr(S(c.s), static_cast<std::uint8_t>(c.index))),
              c.want);
  }
}

TEST(StrUtil, CaseMapping) {
  std::string high;
  for (int c = 128; c < 256; ++c) high += static_cast<char>(c);
  // Starts with code 0, which must pass through as an ordinary character and not end the string.
  std::string controls;
  for (int c = 0; c < 32; ++c) controls += static_cast<char>(c);
  struct Case {
    std::string s, up, low;
  };
  // The neighbours of the letter ranges, such as { after z and [ after Z, catch a bound that is
  // off by one.
  const Case cases[] = {
      {"signed", "SIGNED", "signed"},
      {"Signed", "SIGNED", "signed"},
      {"SIGNED", "SIGNED", "signed"},
      {"a{z}", "A{Z}", "a{z}"},
      {"ABC[", "ABC[", "abc["},
      {"@`", "@`", "@`"},  // the codes just below A and just below a
      {"09 -/", "09 -/", "09 -/"},
      {high, high, high},
      {controls, controls, controls},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s);
    EXPECT_EQ(Str(UpCaseStr(S(c.s))), c.up);
    EXPECT_EQ(Str(LowCaseStr(S(c.s))), c.low);
  }
}

TEST(StrUtil, CutByCount) {
  struct Case {
    int count;
    std::string left, right, drop_left, drop_right;
  };
  // Counts 6 and 7 straddle the end of "abcdef": from 6 on, the left and right cuts give it whole
  // and the drops give nothing.
  const Case cases[] = {
      {0, "", "", "abcdef", "abcdef"}, {1, "a", "f", "bcdef", "abcde"},
      {3, "abc", "def", "def", "abc"}, {6, "abcdef", "abcdef", "", ""},
      {7, "abcdef", "abcdef", "", ""}, {255, "abcdef", "abcdef", "", ""},
  };
  // Shared by all rows, so a routine that changed its argument would also upset later ones.
  const ShortStr s = S("abcdef");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    auto n = static_cast<std::uint8_t>(c.count);
    EXPECT_EQ(Str(LeftStr(s, n)), c.left);
    EXPECT_EQ(Str(RightStr(s, n)), c.right);
    EXPECT_EQ(Str(DropLeftStr(s, n)), c.drop_left);
    EXPECT_EQ(Str(DropRightStr(s, n)), c.drop_right);
  }
  EXPECT_EQ(Str(LeftStr(S(""), 5)), "");
  EXPECT_EQ(Str(DropRightStr(S(""), 5)), "");
  EXPECT_EQ(Str(s), "abcdef");  // the argument stays unchanged
}

TEST(StrUtil, Mid) {
  struct Case {
    int first, last;
    std::string want;
  };
  // Covers a last past the end (3 to 9), a first past it (7 to 9) and reversed bounds (4 to 3).
  const Case cases[] = {
      {2, 2, "b"}, {3, 6, "cdef"},     {3, 9, "cdef"}, {7, 9, ""},
      {4, 3, ""},  {1, 255, "abcdef"}, {6, 6, "f"},    {1, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last));
    EXPECT_EQ(Str(MidStr(S("abcdef"), static_cast<std::uint8_t>(c.first),
                         static_cast<std::uint8_t>(c.last))),
              c.want);
  }
  std::string long_text(255, 'a');
  // Only the last character differs, so "z" proves that position 255 itself is reached.
  long_text.back() = 'z';
  EXPECT_EQ(Str(MidStr(S(long_text), 255, 255)), "z");
}

TEST(StrUtil, Pad) {
  struct Case {
    std::string s;
    int width;
    std::string right, left;
  };
  // Widths below the length show which end each pad keeps: "abcdef" to 4 gives "abcd" padded right
  // and "cdef" padded left.
  const Case cases[] = {
      {"abc", 5, "abc..", "..abc"},
      {"abc", 3, "abc", "abc"},
      {"abc", 2, "ab", "bc"},
      {"abc", 0, "", ""},
      {"abcdef", 4, "abcd", "cdef"},
      {"", 3, "...", "..."},
      {"", 255, std::string(255, '.'), std::string(255, '.')},
      {"", 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s + " to " + std::to_string(c.width));
    auto w = static_cast<std::uint8_t>(c.width);
    EXPECT_EQ(Str(PadRightStr(S(c.s), w, '.')), c.right);
    EXPECT_EQ(Str(PadLeftStr(S(c.s), w, '.')), c.left);
  }
}

TEST(StrUtil, Overwrite) {
  const std::string full(255, '-');
  std::string full_xy = full;
  // Index 253 counts from 0 and is position 254, where the matching row writes; X and Y fill the
  // last two places.
  full_xy[253] = 'X';
  full_xy[254] = 'Y';
  const std::string source255(255, 's');
  struct Case {
    std::string dest, source;
    int pos;
    std::string want;
  };
  const Case cases[] = {
      {"abcdef", "XY", 1, "XYcdef"},
      {"abcdef", "XY", 3, "abXYef"},
      {"abcdef", "XY", 6, "abcdeXY"},
      {"abcdef", "XY", 7, "abcdefXY"},
      {"abcdef", "", 3, "abcdef"},
      {"abcdef", "", 7, "abcdef"},
      {"abcdef", "", 9, "abcdef  "},  // lengthened to pos - 1
      {"abc", "XY", 6, "abc  XY"},    // the gap holds blanks
      {"", "XY", 1, "XY"},
      {full, "XYZ", 254, full_xy},  // Z would land at 256
      {"abcdef", source255, 2, "a" + std::string(254, 's')},
      {"", source255, 1, source255},
  };
  for (const Case& c : cases) {
    // The prefixes keep 255-character strings out of the trace; substr accepts strings shorter
    // than 8.
    SCOPED_TRACE(c.dest.substr(0, 8) + " <- " + c.source.substr(0, 8) + " at " +
                 std::to_string(c.pos));
    // Built anew for each row because OverwriteStr changes it in place.
    ShortStr dest = S(c.dest);
    OverwriteStr(dest, S(c.source), static_cast<std::uint8_t>(c.pos));
    EXPECT_EQ(Str(dest), c.want);
  }
}

TEST(StrUtil, ReplaceChar) {
  struct Case {
    std::string s;
    char old_ch, new_ch;
    std::string want;
  };
  // The literal with 0xFF is split because the "a" after it would be read as part of the hex
  // escape.
  const Case cases[] = {
      {"a.b.c..", '.', '/', "a/b/c//"},
      {"", '.', '/', ""},
      {"a.b", '.', '.', "a.b"},
      {"abc", '.', '/', "abc"},
      {"\xFF"
       "a\xFF",
       '\xFF', 'b', "bab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s);
    ShortStr s = S(c.s);
    ReplaceCharStr(s, c.old_ch, c.new_ch);
    EXPECT_EQ(Str(s), c.want);
  }
}

TEST(StrUtil, FromTextKeepsAtMost255) {
  EXPECT_EQ(S(std::string(300, 'q')).length(), 255);
  EXPECT_EQ(S("abc"), S("abc"));
  // The lengths are equal, so only the last character can tell the two apart.
  EXPECT_FALSE(S("abc") == S("abd"));
}

}  // namespace
