#include "programs/normify/core.h"

#include "programs/normify/kernels.h"
#include "lib/strutil/strutil.h"

namespace normify {

bool IsSignedKeyword(std::string_view argument) {
  // A longer argument cannot be the keyword; keep it out of the short string
  // so that cutting it to 255 characters cannot make it one.
  if (argument.size() > kShortStrCapacity) return false;
  return UpCaseStr(StrFrom(argument)).view() == "SIGNED";
}

void ScanRange(const std::uint8_t* bytes, std::size_t count, std::uint8_t mask, Range& range) {
  ChosenNormifyPath().scan_range(bytes, count, mask, range.min, range.max);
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
  ChosenNormifyPath().map_block(in, count, table, out);
}

}  // namespace normify
