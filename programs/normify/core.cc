// SPDX-License-Identifier: MIT
#include "programs/normify/core.h"

#include <system_error>

#include "lib/strutil/strutil.h"
#include "programs/normify/kernels.h"

namespace normify {

// Turns samples into player levels: a scan widens a range, a scale is derived from the finished
// range, a table is built from both, and a map call looks up each sample. Bytes and 16-bit samples
// have their own ranges and tables but share ScaleForCount and LevelForOffset, which keeps their
// levels in agreement. The per-block loops go through ChosenNormifyPath, while the tables are
// built here.
bool IsSignedKeyword(std::string_view argument) {
  return UpCaseStr(StrFrom(argument)).view() == "SIGNED";
}

void ScanRange(const std::uint8_t* bytes, std::size_t count, std::uint8_t mask, Range& range) {
  ChosenNormifyPath().scan_range(bytes, count, mask, range.min, range.max);
}

Real6 ScaleForCount(std::int32_t n) {
  return RealDivide(RealFromInteger(kLevelSteps), RealFromInteger(n));
}

std::uint8_t LevelForOffset(std::int32_t d, const Real6& scale) {
  const Real6 x = RealMultiply(RealFromInteger(d), scale);
  // For a range of 10 values the scale is about 6.3, so offset 9 gives 56.7, rounded to 57, and
  // level 58; offset 0 gives level 1.
  return static_cast<std::uint8_t>(RoundReal(x) + 1);
}

Real6 ComputeScale(Range range) {
  // A range that has met no byte gives 0 - 255 + 1 = -254.
  return ScaleForCount(static_cast<std::int16_t>(range.max - range.min + 1));
}

std::uint8_t ComputeLevel(std::uint8_t v, std::uint8_t min, const Real6& scale) {
  return LevelForOffset(v - min, scale);
}

ByteTable BuildLevelMap(Range range, const Real6& scale) {
  ByteTable map;
  map.fill(1);
  if (range.min > range.max) return map;
  // v is an int because a byte counter could never exceed a max of 255 and the loop would not end.
  for (int v = range.min; v <= range.max; ++v)
    map[v] = ComputeLevel(static_cast<std::uint8_t>(v), range.min, scale);
  for (int v = range.max + 1; v < 256; ++v) map[v] = map[range.max];
  return map;
}

ByteTable ByteLevels(const ByteTable& level_map, std::uint8_t mask) {
  ByteTable levels;
  // Folding the mask into the table leaves one look-up per byte when mapping: with mask 0x80, raw
  // 0xFF takes the level of 0x7F.
  for (int b = 0; b < 256; ++b) levels[b] = level_map[b ^ mask];
  return levels;
}

void MapBlock(const std::uint8_t* in, std::size_t count, const ByteTable& table,
              std::uint8_t* out) {
  ChosenNormifyPath().map_block(in, count, table, out);
}

void ScanSamples(const std::int16_t* samples, std::size_t count, SampleRange& range) {
  // Both bounds hold 16-bit values from the start (32767 and -32768 before
  // any sample).
  auto lo = static_cast<std::int16_t>(range.min), hi = static_cast<std::int16_t>(range.max);
  ChosenNormifyPath().scan_samples(samples, count, lo, hi);
  range.min = lo;
  range.max = hi;
}

// The count stays 32 bits wide, as the full range gives 65536, which a 16-bit value cannot hold.
Real6 ComputeSampleScale(SampleRange range) { return ScaleForCount(range.max - range.min + 1); }

namespace {

// Below min level 1, above max the level of max; the caller fills min to max.
void FillOutsideTheRange(SampleRange range, SampleLevels& levels) {
  const auto lo = static_cast<std::size_t>(range.min + kSampleIndexOffset);
  const auto hi = static_cast<std::size_t>(range.max + kSampleIndexOffset);
  std::fill(levels.begin(), levels.begin() + static_cast<std::ptrdiff_t>(lo), std::uint8_t{1});
  // Reads the level at max, so the range itself must be filled before this is called.
  std::fill(levels.begin() + static_cast<std::ptrdiff_t>(hi) + 1, levels.end(), levels[hi]);
}

}  // namespace

void BuildSampleLevels(SampleRange range, const Real6& scale, SampleLevels& levels) {
  // An empty range has min above max, so it must return before n and the indexes are worked out
  // from them.
  if (range.empty()) {
    levels.fill(1);
    return;
  }
  const std::int32_t n = range.max - range.min + 1;
  std::uint8_t* first = levels.data() + (range.min + kSampleIndexOffset);
  // Offsets start to n - 1 are still to fill; start has `level`.
  std::int32_t start = 0;
  std::uint8_t level = LevelForOffset(0, scale);
  while (start < n) {
    // The first offset above `level`: `same` has it, `next` (or n) does not.
    std::int32_t same = start, next = n;
    // Halves the gap until next is just past same. The initial n is only a bound and is never
    // evaluated. For two values the scale is 31.5: offset 1 has level 33, not 1, so next becomes 1
    // and the first run is offset 0 alone.
    while (next - same > 1) {
      const std::int32_t middle = same + (next - same) / 2;
      if (LevelForOffset(middle, scale) == level)
        same = middle;
      else
        next = middle;
    }
    // next is always above start, so each round fills at least one entry and the outer loop ends.
    std::fill(first + start, first + next, level);
    start = next;
    // At n the range is used up, and there is no further offset to evaluate.
    if (start < n) level = LevelForOffset(start, scale);
  }
  FillOutsideTheRange(range, levels);
}

void BuildSampleLevelsByEvaluation(SampleRange range, const Real6& scale, SampleLevels& levels) {
  if (range.empty()) {
    levels.fill(1);
    return;
  }
  const std::int32_t lo = range.min + kSampleIndexOffset, hi = range.max + kSampleIndexOffset;
  // Subtracting lo turns a table index back into an offset from min, so the first entry is
  // evaluated at 0.
  for (std::int32_t i = lo; i <= hi; ++i)
    levels[static_cast<std::size_t>(i)] = LevelForOffset(i - lo, scale);
  FillOutsideTheRange(range, levels);
}

void MapSamples(const std::int16_t* in, std::size_t count, const SampleLevels& levels,
                std::uint8_t* out) {
  ChosenNormifyPath().map_samples(in, count, levels, out);
}

}  // namespace normify
