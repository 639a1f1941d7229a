#include "normify/core.h"

#include "strutil/strutil.h"

namespace {

// ScanRange keeps this many running minima and maxima side by side, so that
// the loop over them is a plain vector min/max the compiler emits at -O2.
constexpr std::size_t kLanes = 32;

}  // namespace

bool IsSignedKeyword(std::string_view argument) {
  // A longer argument cannot be the keyword; keep it out of the short string
  // so that cutting it to 255 characters cannot make it one.
  if (argument.size() > kShortStrCapacity) return false;
  return UpCaseStr(StrFrom(argument)).view() == "SIGNED";
}

void ScanRange(const std::uint8_t* bytes, std::size_t count, std::uint8_t mask, Range& range) {
  std::uint8_t lo[kLanes], hi[kLanes];
  for (std::size_t j = 0; j < kLanes; ++j) {
    lo[j] = range.min;
    hi[j] = range.max;
  }
  std::size_t i = 0;
  for (; i + kLanes <= count; i += kLanes) {
    for (std::size_t j = 0; j < kLanes; ++j) {
      const std::uint8_t c = bytes[i + j] ^ mask;
      lo[j] = c < lo[j] ? c : lo[j];
      hi[j] = c > hi[j] ? c : hi[j];
    }
  }
  for (; i < count; ++i) {
    const std::uint8_t c = bytes[i] ^ mask;
    lo[0] = c < lo[0] ? c : lo[0];
    hi[0] = c > hi[0] ? c : hi[0];
  }
  for (std::size_t j = 0; j < kLanes; ++j) {
    range.min = lo[j] < range.min ? lo[j] : range.min;
    range.max = hi[j] > range.max ? hi[j] : range.max;
  }
}

Real6 ComputeScale(Range range) {
  const auto n = static_cast<std::int16_t>(range.max - range.min + 1);
  return RealDivide(RealFromInteger(kLevelSteps), RealFromInteger(n));
}

std::uint8_t ComputeLevel(std::uint8_t v, std::uint8_t min, const Real6& scale) {
  const Real6 x = RealMultiply(RealFromInteger(v - min), scale);
  return static_cast<std::uint8_t>(RoundReal(x) + 1);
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
  for (std::size_t i = 0; i < count; ++i) out[i] = table[in[i]];
}

Real6 Percentage(std::int64_t total, std::int64_t remaining) {
  const Real6 fraction = RealDivide(RealFromInteger(total - remaining), RealFromInteger(total));
  return RealMultiply(fraction, RealFromInteger(100));
}
