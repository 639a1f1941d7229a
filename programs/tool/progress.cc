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

}  // namespace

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

}  // namespace tool
