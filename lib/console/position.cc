// SPDX-License-Identifier: MIT
#include "lib/console/position.h"

#include <algorithm>
#include <cstring>

namespace {

// Beyond any terminal's size (a window size counts up to 65535); a longer
// number stays at this rather than overflowing.
constexpr int kLargestValue = 99999;

// Row and column of a candidate "ESC [ digits ; digits"; false unless both
// are there and positive.
bool ParseAnswer(const char* text, std::size_t length, int* row, int* column) {
  int values[2] = {0, 0};
  int which = 0;
  bool digits[2] = {false, false};
  for (std::size_t i = 2; i < length; ++i) {
    if (text[i] == ';' && which == 0) {
      which = 1;
    } else if (text[i] >= '0' && text[i] <= '9') {
      values[which] = std::min(values[which] * 10 + (text[i] - '0'), kLargestValue);
      digits[which] = true;
    } else {
      return false;
    }
  }
  if (which != 1 || !digits[0] || !digits[1] || values[0] == 0 || values[1] == 0) return false;
  *row = values[0];
  *column = values[1];
  return true;
}

}  // namespace

void AnswerScanner::Keep(const char* bytes, std::size_t count) {
  const std::size_t room = kMaxKeys - key_count_;
  count = std::min(count, room);
  std::memcpy(keys_ + key_count_, bytes, count);
  key_count_ += count;
}

bool AnswerScanner::Feed(char c) {
  if (c == '\x1b') {
    Keep(candidate_, candidate_length_);
    candidate_[0] = c;
    candidate_length_ = 1;
    return false;
  }
  if (candidate_length_ == 0) {
    Keep(&c, 1);
    return false;
  }
  if (c == 'R' && ParseAnswer(candidate_, candidate_length_, &row_, &column_)) {
    candidate_length_ = 0;
    return true;
  }
  const bool fits = candidate_length_ < sizeof candidate_ &&
                    (candidate_length_ == 1 ? c == '[' : (c == ';' || (c >= '0' && c <= '9')));
  if (fits) {
    candidate_[candidate_length_++] = c;
    return false;
  }
  Keep(candidate_, candidate_length_);
  candidate_length_ = 0;
  Keep(&c, 1);
  return false;
}

void AnswerScanner::EndOfInput() {
  Keep(candidate_, candidate_length_);
  candidate_length_ = 0;
}
