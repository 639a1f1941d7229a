// SPDX-License-Identifier: MIT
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

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "lib/real6/real6.h"
#include "programs/normify/kernels.h"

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

// 63 / n in Real6, for n values in a range.
Real6 ScaleForCount(std::int32_t n);

// The player level of the value d steps above min in a range of scale
// `scale`: the low 8 bits of RoundReal(d * scale) + 1, computed in Real6.
std::uint8_t LevelForOffset(std::int32_t d, const Real6& scale);

// ScaleForCount(max - min + 1) with the count as a signed 16-bit value, so an
// empty range (min > max) gives a negative scale.
Real6 ComputeScale(Range range);

// LevelForOffset(v - min, scale), for min <= v <= max.
std::uint8_t ComputeLevel(std::uint8_t v, std::uint8_t min, const Real6& scale);

// Every entry defined: below min level 1, min to max ComputeLevel, above max
// the level of max; with an empty range every entry is level 1.
ByteTable BuildLevelMap(Range range, const Real6& scale);

// The level of every raw byte b: level_map[b ^ mask].
ByteTable ByteLevels(const ByteTable& level_map, std::uint8_t mask);

// out[i] = table[in[i]] for each of the `count` bytes.
void MapBlock(const std::uint8_t* in, std::size_t count, const ByteTable& table, std::uint8_t* out);

// Samples of an audio file: 16-bit values (8-bit data as the bytes 0 to 255),
// every one of them in the range. The rule is the byte rule widened: n =
// max - min + 1 from 1 to 65536, the scale and the levels by ScaleForCount and
// LevelForOffset.
struct SampleRange {
  std::int32_t min = kSixteenBitMax, max = kSixteenBitMin;  // min > max until a sample is met
  bool empty() const { return min > max; }
};

// Widens `range` to take in each of the `count` samples.
void ScanSamples(const std::int16_t* samples, std::size_t count, SampleRange& range);

// 63 / (max - min + 1); the range must not be empty.
Real6 ComputeSampleScale(SampleRange range);

// The level of every 16-bit value (SampleLevels, kernels.h): below min level
// 1, min to max LevelForOffset(v - min), above max the level of max.
// LevelForOffset never falls as the offset rises and takes at most 64 values,
// so the map is fixed by the offsets where it steps up: each is found by
// bisection with LevelForOffset itself, some thousand evaluations in place of
// one per value of the range.
void BuildSampleLevels(SampleRange range, const Real6& scale, SampleLevels& levels);
// The same map with LevelForOffset evaluated for every value of the range: the
// reference BuildSampleLevels is held to.
void BuildSampleLevelsByEvaluation(SampleRange range, const Real6& scale, SampleLevels& levels);

// out[i] = levels[in[i] + 32768] for each of the `count` samples.
void MapSamples(const std::int16_t* in, std::size_t count, const SampleLevels& levels,
                std::uint8_t* out);

}  // namespace normify

#endif  // NORMIFY_CORE_H_
