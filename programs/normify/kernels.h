// SPDX-License-Identifier: MIT
// The per-byte work of NORMIFY's two passes over one block: pass 1's smallest
// and largest b ^ mask, and pass 2's lookup of every byte in a 256-entry
// table; and the per-sample work of an audio input: the mix of a block of
// frames to mono, the resampler's floats rounded back to samples, the
// smallest and largest of 16-bit samples, and their lookup in the 65,536-entry
// level map. Each comes in a path for each vector instruction set a
// processor may offer (the dispatch, lib/dispatch, takes the widest this one runs, once) and the
// plain path for every processor; all paths give the same result.
#ifndef NORMIFY_KERNELS_H_
#define NORMIFY_KERNELS_H_

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "lib/dispatch/dispatch.h"

namespace normify {

using ByteTable = std::array<std::uint8_t, 256>;

// The values a 16-bit sample can take, and the level of each of them, that
// of v at index v + kSampleIndexOffset.
constexpr std::int32_t kSixteenBitMin = -32768, kSixteenBitMax = 32767;
constexpr auto kSampleValues = static_cast<std::size_t>(kSixteenBitMax - kSixteenBitMin + 1);
constexpr std::int32_t kSampleIndexOffset = -kSixteenBitMin;
using SampleLevels = std::array<std::uint8_t, kSampleValues>;

struct NormifyPath {
  VectorPath path;
  // Lowers min and raises max to take in bytes[i] ^ mask for every byte.
  void (*scan_range)(const std::uint8_t* bytes, std::size_t count, std::uint8_t mask,
                     std::uint8_t& min, std::uint8_t& max);
  // out[i] = table[in[i]] for every byte; out and in do not overlap.
  void (*map_block)(const std::uint8_t* in, std::size_t count, const ByteTable& table,
                    std::uint8_t* out);
  // out[i] = the mean of the `channels` values of frame i (interleaved[i *
  // channels ...]), rounded half away from zero; out and interleaved do not
  // overlap.
  void (*mix_to_mono)(const std::int16_t* interleaved, std::size_t frames, int channels,
                      std::int16_t* out);
  // Lowers min and raises max to take in every sample.
  void (*scan_samples)(const std::int16_t* samples, std::size_t count, std::int16_t& min,
                       std::int16_t& max);
  // out[i] = levels[in[i] + 32768] for every sample.
  void (*map_samples)(const std::int16_t* in, std::size_t count, const SampleLevels& levels,
                      std::uint8_t* out);
  // The resampler's output back to samples: out[i] = in[i] * 32768 (libsoxr
  // takes a 16-bit value v as v / 32768) rounded half away from zero and
  // clipped to [lo, hi], a NaN as 0 clipped; lo <= hi, both 16-bit values.
  void (*round_samples)(const float* in, std::size_t count, std::int32_t lo, std::int32_t hi,
                        std::int16_t* out);
};

// The factor of round_samples.
constexpr float kResampledScale = 32768.0f;

// One value as round_samples takes it once scaled: x rounded half away from
// zero and clipped to [lo, hi]; NaN becomes 0 (or the bound nearest it).
inline std::int16_t RoundAndClip(double x, std::int32_t lo, std::int32_t hi) {
  if (!(x == x)) return static_cast<std::int16_t>(std::clamp<std::int32_t>(0, lo, hi));
  if (x <= lo) return static_cast<std::int16_t>(lo);
  if (x >= hi) return static_cast<std::int16_t>(hi);
  return static_cast<std::int16_t>(std::lround(x));
}

// Every path built in, the plain one first and the widest last, for tests
// and benchmarks that run each one where it runs.
std::span<const NormifyPath> NormifyPaths();

// The path the passes use: the widest of NormifyPaths that the dispatch
// allows here.
const NormifyPath& ChosenNormifyPath();

}  // namespace normify

#endif  // NORMIFY_KERNELS_H_
