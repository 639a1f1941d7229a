// SPDX-License-Identifier: MIT
// Short strings and the thirteen routines on them.
//
// A short string is a length from 0 to 255 followed by that many 8-bit
// characters, with no terminator. It is held as a length byte and a
// 255-character store; positions count from 1, and position 0 reads as the
// length. Counts, widths and positions are 8-bit, so no routine can build a
// string longer than 255 characters; a count or width past the end of a
// string is clamped. No routine fails or reports anything.
//
// The functions return a new string (or a character) and leave their argument
// alone; OverwriteStr and ReplaceCharStr change the variable they are given.
// Only the 26 ASCII letters are case-mapped; every other code passes through.
#ifndef STRUTIL_STRUTIL_H_
#define STRUTIL_STRUTIL_H_

#include <cstdint>
#include <string_view>

constexpr int kShortStrCapacity = 255;

struct ShortStr {
  // data[0] is the length, data[1] to data[length] the characters.
  std::uint8_t data[kShortStrCapacity + 1] = {};

  std::uint8_t length() const { return data[0]; }
  std::string_view view() const { return {reinterpret_cast<const char*>(data + 1), data[0]}; }
};

// The first 255 characters of `text`. Callers that must not lose characters
// (file names) keep such text out of short strings.
ShortStr StrFrom(std::string_view text);

bool operator==(const ShortStr& a, const ShortStr& b);

ShortStr FillStr(char ch, std::uint8_t count);
// Index 0 gives the length as a character. An index past the length gives
// whatever the store holds there.
char CharAtStr(const ShortStr& s, std::uint8_t index);
ShortStr UpCaseStr(const ShortStr& s);
ShortStr LowCaseStr(const ShortStr& s);
ShortStr LeftStr(const ShortStr& s, std::uint8_t count);
ShortStr RightStr(const ShortStr& s, std::uint8_t count);
ShortStr DropLeftStr(const ShortStr& s, std::uint8_t count);
ShortStr DropRightStr(const ShortStr& s, std::uint8_t count);
// Characters first to min(last, length), both included; empty when first is
// past the end or last < first. A first of 0 acts as 1.
ShortStr MidStr(const ShortStr& s, std::uint8_t first, std::uint8_t last);
ShortStr PadRightStr(const ShortStr& s, std::uint8_t width, char ch);
ShortStr PadLeftStr(const ShortStr& s, std::uint8_t width, char ch);
// Writes source into dest from position pos on, lengthening dest where the
// characters reach past its end; characters that would land past 255 are
// dropped. Positions between the old end and pos become blanks. A pos of 0
// acts as 1.
void OverwriteStr(ShortStr& dest, const ShortStr& source, std::uint8_t pos);
void ReplaceCharStr(ShortStr& s, char old_ch, char new_ch);

#endif  // STRUTIL_STRUTIL_H_
