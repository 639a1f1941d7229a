// SPDX-License-Identifier: MIT
#include "programs/normify/core.h"

#include <system_error>

#include "lib/strutil/strutil.h"
#include "programs/normify/kernels.h"

namespace normify {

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
  return static_cast<std::uint8_t>(RoundReal(x) + 1);
}

Real6 ComputeScale(Range range) {
  return ScaleForCount(static_cast<std::int16_t>(range.max - range.min + 1));
}

std::uint8_t ComputeLevel(std::uint8_t v, std::uint8_t min, const Real6& scale) {
  return LevelForOffset(v - min, scale);
}

ByteTable BuildLevelMap(Range range, const Real6& scale) {
  ByteTable map;
  map.fill(1);
  if (range.min > range.max) return map;
  for (int v = range.min; v <= range.max; ++v)
    map[v] = ComputeLevel(static_cast<std::uint8_t>(v), range.min, scale);
  for (int v = range.max + 1; v < 256; ++v) map[v] = map[range.max];
  return map;
}

ByteTable ByteLevels(const ByteTable& level_map, std::uint8_t mask) {
  ByteTable levels;
  for (int b = 0; b < 256; ++b) levels[b] = level_map[b ^ mask];
  return levels;
}

void MapBlock(const std::uint8_t* in, std::size_t count, const ByteTable& table,
              std::uint8_t* out) {
  ChosenNormifyPath().map_block(in, count, table, out);
}

void ScanSamples(const std::int16_t* samples, std::size_t count, SampleRange& range) {
  // Two running bounds per block, in 16 bits, where the compiler can keep
  // them in vector registers; widened into the range once per block.
  if (count == 0) return;
  std::int16_t lo = samples[0], hi = samples[0];
  for (std::size_t i = 1; i < count; ++i) {
    lo = samples[i] < lo ? samples[i] : lo;
    hi = samples[i] > hi ? samples[i] : hi;
  }
  if (lo < range.min) range.min = lo;
  if (hi > range.max) range.max = hi;
}

Real6 ComputeSampleScale(SampleRange range) { return ScaleForCount(range.max - range.min + 1); }

void BuildSampleLevels(SampleRange range, const Real6& scale, SampleLevels& levels) {
  levels.fill(1);
  if (range.empty()) return;
  const std::int32_t lo = range.min + kSampleIndexOffset, hi = range.max + kSampleIndexOffset;
  for (std::int32_t i = lo; i <= hi; ++i)
    levels[static_cast<std::size_t>(i)] = LevelForOffset(i - lo, scale);
  for (std::int32_t i = hi + 1; i < static_cast<std::int32_t>(kSampleValues); ++i)
    levels[static_cast<std::size_t>(i)] = levels[static_cast<std::size_t>(hi)];
}

void MapSamples(const std::int16_t* in, std::size_t count, const SampleLevels& levels,
                std::uint8_t* out) {
  for (std::size_t i = 0; i < count; ++i)
    out[i] = levels[static_cast<std::size_t>(in[i] + kSampleIndexOffset)];
}

}  // namespace normify
