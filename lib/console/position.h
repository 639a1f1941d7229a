// SPDX-License-Identifier: MIT
// Reading the terminal's answer to the position question (ESC [ 6 n) out of
// what comes from the terminal: the answer ESC [ row ; column R, with keys the
// user typed before, after or around it. The keys are kept in the order they
// came, so that they can be handed back to the shell.
#ifndef CONSOLE_POSITION_H_
#define CONSOLE_POSITION_H_

#include <cstddef>
#include <string_view>

class AnswerScanner {
 public:
  // One byte from the terminal; true when it completes an answer, whose
  // row() and column() (1-based) are then valid.
  bool Feed(char c);
  int row() const { return row_; }
  int column() const { return column_; }

  // Everything fed that was not part of an answer; at most kMaxKeys bytes are
  // kept, more are dropped. A started answer's bytes count once it breaks off.
  std::string_view keys() const { return {keys_, key_count_}; }
  void ClearKeys() { key_count_ = 0; }
  // No more is coming for now: a started answer that is still open counts
  // as keys (a lone Escape typed ahead).
  void EndOfInput();

  static constexpr std::size_t kMaxKeys = 4096;
  static constexpr std::size_t kMaxCandidate = 24;
  // What a reader may feed and be sure that nothing is dropped, an open
  // candidate included.
  static constexpr std::size_t kRoom = kMaxKeys - kMaxCandidate;

 private:
  void Keep(const char* bytes, std::size_t count);

  char candidate_[kMaxCandidate];  // ESC [ digits ; digits, while it may still be an answer
  std::size_t candidate_length_ = 0;
  char keys_[kMaxKeys];
  std::size_t key_count_ = 0;
  int row_ = 0, column_ = 0;
};

#endif  // CONSOLE_POSITION_H_
