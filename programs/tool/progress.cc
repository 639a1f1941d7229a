// SPDX-License-Identifier: MIT
#include "programs/tool/progress.h"

#include <string_view>

#include "lib/console/console.h"

namespace tool {

namespace {

constexpr std::int16_t kCountWidth = 6;
constexpr int kSavedOffset = 9;
constexpr std::string_view kBlankProgressLine =
    "                                                              ";  // 62 blanks
static_assert(kBlankProgressLine.size() == 62);

// A column computed from a progress field, as MoveCursor takes it: a value
// past 255 becomes 0, a position MoveCursor ignores.
constexpr std::uint8_t ScreenCoordinate(int value) {
  return value >= 1 && value <= 255 ? static_cast<std::uint8_t>(value) : 0;
}

int Digits(std::int64_t value) {
  int digits = 1;
  for (; value >= 10; value /= 10) ++digits;
  return digits;
}

// The width of the percentage's fixed form for `part` of `whole`, from a
// double; 0 near 9.995 and 99.995, where the rounding of the Real6 value
// decides.
int PercentWidth(std::int64_t part, std::int64_t whole) {
  if (part == whole) return 6;  // "100.00"
  const double percent = 100.0 * static_cast<double>(part) / static_cast<double>(whole);
  if (percent < 9.99) return 4;
  if (percent >= 10.0 && percent < 99.99) return 5;
  return 0;
}

// The width of pass 1's text, or 0 where it cannot be told cheaply.
int AnalysisWidth(std::int64_t total, std::int64_t remaining) {
  const int percent = PercentWidth(total - remaining, total);
  if (percent == 0) return 0;
  const int count = Digits(remaining);
  return percent + (count > kCountWidth ? count : kCountWidth);
}

}  // namespace

bool AnalysisProgressShows(std::int64_t total, std::int64_t remaining,
                           std::int64_t next_remaining) {
  const int width = AnalysisWidth(total, remaining);
  const int next = AnalysisWidth(total, next_remaining);
  if (width == 0 || next == 0 || next < width) return true;
  return TextShowsNow();
}

ProgressField TakeProgressField() { return {CursorColumn(), CursorRow()}; }

Real6 PercentOf(std::int64_t part, std::int64_t whole) {
  return RealMultiply(RealDivide(RealFromInteger(part), RealFromInteger(whole)),
                      RealFromInteger(100));
}

void DrawAnalysisProgress(ProgressField field, std::int64_t total, std::int64_t remaining,
                          CountUnit unit) {
  MoveCursor(field.column, field.row);
  WriteFixed(PercentOf(total - remaining, total), 2, 2);
  WriteText("% done, ");
  WriteInteger(remaining, kCountWidth);
  WriteText(unit == CountUnit::kBytes ? " bytes to go." : " samples to go.");
}

void BlankProgressLine(std::uint8_t row) {
  MoveCursor(1, row);
  WriteText(kBlankProgressLine);
  MoveCursor(1, row);
}

void DrawLoadedCount(ProgressField field, std::int64_t loaded) {
  MoveCursor(field.column, field.row);
  WriteInteger(loaded, kCountWidth);
  WriteText(" / ");
}

void DrawSavedCount(ProgressField field, std::int64_t saved) {
  MoveCursor(ScreenCoordinate(field.column + kSavedOffset), field.row);
  WriteInteger(saved, 0);
}

void MoveBehindSavedCount(ProgressField field, std::int64_t saved) {
  MoveCursor(ScreenCoordinate(field.column + kSavedOffset + Digits(saved)), field.row);
}

}  // namespace tool
