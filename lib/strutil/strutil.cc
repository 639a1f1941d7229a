// SPDX-License-Identifier: MIT
#include "lib/strutil/strutil.h"

#include <algorithm>
#include <cstring>

namespace {

// Builds and edits length-prefixed strings in fixed 256-byte arrays. The cutting routines, and the
// pads when the text already fills the width, work out a start and a count and hand both to Copy,
// which clamps nothing itself. A zero count skips the read, so the start may then lie past the
// text.
ShortStr Copy(const ShortStr& s, int from, int count) {
  // `from` is a 1-based position; count characters starting there.
  ShortStr r;
  r.data[0] = static_cast<std::uint8_t>(count);
  if (count > 0) std::memcpy(r.data + 1, s.data + from, static_cast<std::size_t>(count));
  return r;
}

std::uint8_t UpCase(std::uint8_t c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }
std::uint8_t LowCase(std::uint8_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

}  // namespace

ShortStr StrFrom(std::string_view text) {
  ShortStr r;
  // Clamps before narrowing to the length byte: 300 characters give 255, where a bare cast would
  // store 44.
  std::size_t n = std::min<std::size_t>(text.size(), kShortStrCapacity);
  r.data[0] = static_cast<std::uint8_t>(n);
  if (n > 0) std::memcpy(r.data + 1, text.data(), n);
  return r;
}

// Only the length and the characters count; bytes left in the store past the length do not matter.
bool operator==(const ShortStr& a, const ShortStr& b) { return a.view() == b.view(); }

ShortStr FillStr(char ch, std::uint8_t count) {
  ShortStr r;
  r.data[0] = count;
  std::memset(r.data + 1, static_cast<unsigned char>(ch), count);
  return r;
}

char CharAtStr(const ShortStr& s, std::uint8_t index) { return static_cast<char>(s.data[index]); }

ShortStr UpCaseStr(const ShortStr& s) {
  ShortStr r = s;
  // The counter is an int because an 8-bit one would wrap at 255 and never end the loop on a full
  // string.
  for (int i = 1; i <= s.length(); ++i) r.data[i] = UpCase(s.data[i]);
  return r;
}

ShortStr LowCaseStr(const ShortStr& s) {
  ShortStr r = s;
  for (int i = 1; i <= s.length(); ++i) r.data[i] = LowCase(s.data[i]);
  return r;
}

ShortStr LeftStr(const ShortStr& s, std::uint8_t count) {
  return Copy(s, 1, std::min<int>(count, s.length()));
}

ShortStr RightStr(const ShortStr& s, std::uint8_t count) {
  int n = std::min<int>(count, s.length());
  return Copy(s, s.length() - n + 1, n);
}

ShortStr DropLeftStr(const ShortStr& s, std::uint8_t count) {
  int n = std::max(s.length() - count, 0);
  return Copy(s, count + 1, n);
}

ShortStr DropRightStr(const ShortStr& s, std::uint8_t count) {
  return Copy(s, 1, std::max(s.length() - count, 0));
}

ShortStr MidStr(const ShortStr& s, std::uint8_t first, std::uint8_t last) {
  int from = std::max<int>(first, 1);
  int to = std::min<int>(last, s.length());
  // On "abcdef", 7 to 9 gives 6 - 7 + 1 = 0, and 5 to 3 gives -1, which clamps to 0.
  return Copy(s, from, std::max(to - from + 1, 0));
}

ShortStr PadRightStr(const ShortStr& s, std::uint8_t width, char ch) {
  if (s.length() >= width) return Copy(s, 1, width);
  ShortStr r = s;
  r.data[0] = width;
  std::memset(r.data + 1 + s.length(), static_cast<unsigned char>(ch),
              static_cast<std::size_t>(width - s.length()));
  return r;
}

ShortStr PadLeftStr(const ShortStr& s, std::uint8_t width, char ch) {
  // Too-long text loses its left end here, while PadRightStr cuts the right: "abc" to width 2
  // gives "bc".
  if (s.length() >= width) return Copy(s, s.length() - width + 1, width);
  int fill = width - s.length();
  ShortStr r;
  r.data[0] = width;
  std::memset(r.data + 1, static_cast<unsigned char>(ch), static_cast<std::size_t>(fill));
  std::memcpy(r.data + 1 + fill, s.data + 1, s.length());
  return r;
}

void OverwriteStr(ShortStr& dest, const ShortStr& source, std::uint8_t pos) {
  int p = std::max<int>(pos, 1);
  int n = source.length();
  // With pos 254 and three characters the last would land at 256, so n becomes 256 - 254 = 2.
  if (n + p - 1 >= kShortStrCapacity) n = kShortStrCapacity + 1 - p;
  int end = p + n - 1;
  int old_length = dest.length();
  // An empty source makes end pos - 1, so "abcdef" with pos 9 still grows to 8.
  if (end >= old_length) {
    // A gap between the old end and pos holds blanks rather than stale store.
    if (p > old_length + 1)
      std::memset(dest.data + old_length + 1, ' ', static_cast<std::size_t>(p - old_length - 1));
    dest.data[0] = static_cast<std::uint8_t>(end);
  }
  if (n > 0) std::memcpy(dest.data + p, source.data + 1, static_cast<std::size_t>(n));
}

void ReplaceCharStr(ShortStr& s, char old_ch, char new_ch) {
  // Both sides of the comparison must be unsigned: where char is signed, 0xFF would be -1 and
  // never equal the stored 255.
  auto o = static_cast<std::uint8_t>(old_ch);
  for (int i = 1; i <= s.length(); ++i) {
    if (s.data[i] == o) s.data[i] = static_cast<std::uint8_t>(new_ch);
  }
}
