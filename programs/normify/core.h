// NORMIFY's computation, with no files and no console: the conversion of a raw
// byte (b ^ mask), the range of a block, the scale and the level map, and the
// two per-block loops of the passes.
//
// Pass 1 widens a Range over every block (ScanRange); the scale is
// 63 / (max - min + 1) and the level map spreads the range over the 64 player
// levels in Real6 arithmetic; pass 2 maps every block through the level of
// each raw byte (ByteLevels, MapBlock). ScanRange and MapBlock run on the
// widest vector path of kernels.h. Sizes and counters are 64-bit.
#ifndef NORMIFY_CORE_H_
#define NORMIFY_CORE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "programs/normify/kernels.h"
#include "lib/real6/real6.h"

namespace normify {

constexpr std::size_t kBlockSize = 8192;
constexpr int kLevelSteps = 63;  // levels 1 to 64 are 63 steps apart

// A raw byte b converts to b ^ mask: unsigned samples keep their value, and a
// two's-complement sample s becomes s + 128, the byte with its top bit
// inverted.
constexpr std::uint8_t kUnsignedMask = 0x00;
constexpr std::uint8_t kSignedMask = 0x80;
constexpr std::uint8_t ConversionMask(bool signed_input) {
  return signed_input ? kSignedMask : kUnsignedMask;
}

// True when `argument`, upper-cased by UpCaseStr, is exactly "SIGNED".
bool IsSignedKeyword(std::string_view argument);

// The smallest and largest converted value met; min > max until a byte is met.
struct Range {
  std::uint8_t min = 255, max = 0;
};

// Widens `range` to take in b ^ mask for each of the `count` bytes.
void ScanRange(const std::uint8_t* bytes, std::size_t count, std::uint8_t mask, Range& range);

// 63 / n with n = max - min + 1 as a signed 16-bit count, so an empty range
// (min > max) gives a negative scale.
Real6 ComputeScale(Range range);

// The player level of the converted value v, min <= v <= max: the low 8 bits
// of RoundReal((v - min) * scale) + 1, computed in Real6.
std::uint8_t ComputeLevel(std::uint8_t v, std::uint8_t min, const Real6& scale);

// Every entry defined: below min level 1, min to max ComputeLevel, above max
// the level of max; with an empty range every entry is level 1.
ByteTable BuildLevelMap(Range range, const Real6& scale);

// The level of every raw byte b: level_map[b ^ mask].
ByteTable ByteLevels(const ByteTable& level_map, std::uint8_t mask);

// out[i] = table[in[i]] for each of the `count` bytes.
void MapBlock(const std::uint8_t* in, std::size_t count, const ByteTable& table, std::uint8_t* out);

}  // namespace normify

#endif  // NORMIFY_CORE_H_
