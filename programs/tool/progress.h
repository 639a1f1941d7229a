// SPDX-License-Identifier: MIT
// The progress texts the tools draw alike, written once:
//   ProgressField, TakeProgressField  where a pass draws its counters
//   PercentOf                         the percentage the texts show
//   DrawAnalysisProgress              pass 1: "12.34% done,  12345 bytes to go."
//                                     (or "samples to go.")
//   BlankProgressLine                 the pass-1 line cleared for a message
//   DrawLoadedCount, DrawSavedCount   the loaded and the saved count,
//                                     " 12345 / 6789"
//   MoveBehindSavedCount              the cursor behind the saved count
#ifndef TOOL_PROGRESS_H_
#define TOOL_PROGRESS_H_

#include <cstdint>

#include "lib/real6/real6.h"

namespace tool {

// The cursor's cell once a pass's label has been written.
struct ProgressField {
  std::uint8_t column = 0, row = 0;
};
ProgressField TakeProgressField();

// part / whole * 100 in Real6.
Real6 PercentOf(std::int64_t part, std::int64_t whole);

// What the pass-1 text counts: bytes of a sample file, or samples of an
// audio file.
enum class CountUnit { kBytes, kSamples };

// The share of `total` read so far and the `remaining` count, six columns
// wide, at `field`.
void DrawAnalysisProgress(ProgressField field, std::int64_t total, std::int64_t remaining,
                          CountUnit unit = CountUnit::kBytes);

// Whether pass 1's text for `remaining` is to be drawn: when the console
// shows it now (TextShowsNow), and whenever the next text, for
// `next_remaining`, could be narrower, which would leave this one's tail on
// the screen. A pass that skips the others, and draws its last text always,
// ends with the same screen.
bool AnalysisProgressShows(std::int64_t total, std::int64_t remaining, std::int64_t next_remaining);

// Blanks row `row` over the width of the pass-1 text from column 1 and
// leaves the cursor at column 1, for a message to stand alone on it.
void BlankProgressLine(std::uint8_t row);

// The loaded count right-aligned in six columns at `field`, then " / ".
void DrawLoadedCount(ProgressField field, std::int64_t loaded);

// The saved count from nine columns past `field`, whatever width the loaded
// count took (a count of seven or more digits draws its " / " over the
// saved count's first column, which this redraws).
void DrawSavedCount(ProgressField field, std::int64_t saved);

// The cursor where DrawSavedCount(field, saved) leaves it, nothing drawn:
// for the "^C" of a run that a Ctrl-C ends in a file call, which then
// stands behind the counts instead of over the saved one.
void MoveBehindSavedCount(ProgressField field, std::int64_t saved);

}  // namespace tool

#endif  // TOOL_PROGRESS_H_
