// SPDX-License-Identifier: MIT
#include "programs/normify/kernels.h"

#include <algorithm>

#include "programs/normify/kernels_paths.h"

namespace normify {

namespace {

// The plain scan keeps this many running minima and maxima side by side, so
// that the loop over them is a vector min/max that the compiler emits for the
// baseline instruction set.
constexpr std::size_t kLanes = 32;

}  // namespace

void ScanRangePlain(const std::uint8_t* bytes, std::size_t count, std::uint8_t mask,
                    std::uint8_t& min, std::uint8_t& max) {
  std::uint8_t lo[kLanes], hi[kLanes];
  for (std::size_t j = 0; j < kLanes; ++j) {
    lo[j] = min;
    hi[j] = max;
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
    min = lo[j] < min ? lo[j] : min;
    max = hi[j] > max ? hi[j] : max;
  }
}

void MapBlockPlain(const std::uint8_t* in, std::size_t count, const ByteTable& table,
                   std::uint8_t* out) {
  for (std::size_t i = 0; i < count; ++i) out[i] = table[in[i]];
}

void MixToMonoPlain(const std::int16_t* interleaved, std::size_t frames, int channels,
                    std::int16_t* out) {
  if (channels == 1) {
    std::copy(interleaved, interleaved + frames, out);
    return;
  }
  if (channels == 2) {
    // (a + b) / 2 with a half away from zero: the shift floors, which moves
    // a negative half outwards already; a positive one is moved by the + 1
    // (an even sum loses it again). No branch, so the loop vectorises.
    for (std::size_t i = 0; i < frames; ++i) {
      const int sum = interleaved[2 * i] + interleaved[2 * i + 1];
      out[i] = static_cast<std::int16_t>((sum + (sum > 0 ? 1 : 0)) >> 1);
    }
    return;
  }
  const auto width = static_cast<std::size_t>(channels);
  for (std::size_t i = 0; i < frames; ++i) {
    std::int64_t sum = 0;
    for (std::size_t c = 0; c < width; ++c) sum += interleaved[i * width + c];
    std::int64_t mean = sum / channels;
    const std::int64_t rest = sum % channels;
    if (2 * (rest < 0 ? -rest : rest) >= channels) mean += sum < 0 ? -1 : 1;
    out[i] = static_cast<std::int16_t>(mean);
  }
}

void ScanSamplesPlain(const std::int16_t* samples, std::size_t count, std::int16_t& min,
                      std::int16_t& max) {
  // Two running bounds, which the compiler keeps in vector registers.
  std::int16_t lo = min, hi = max;
  for (std::size_t i = 0; i < count; ++i) {
    lo = samples[i] < lo ? samples[i] : lo;
    hi = samples[i] > hi ? samples[i] : hi;
  }
  min = lo;
  max = hi;
}

void MapSamplesPlain(const std::int16_t* in, std::size_t count, const SampleLevels& levels,
                     std::uint8_t* out) {
  for (std::size_t i = 0; i < count; ++i)
    out[i] = levels[static_cast<std::size_t>(in[i] + kSampleIndexOffset)];
}

void RoundSamplesPlain(const float* in, std::size_t count, std::int32_t lo, std::int32_t hi,
                       std::int16_t* out) {
  // In double, where every float times 32768 is exact.
  for (std::size_t i = 0; i < count; ++i)
    out[i] = RoundAndClip(static_cast<double>(in[i]) * kResampledScale, lo, hi);
}

namespace {

// A 16-bit lookup gathered by AVX2 is slower than the plain loop's loads, so
// the AVX2 entry looks samples up with the plain form. The AVX2 rounding of
// the resampler's floats serves the AVX-512 entry too: it is already a small
// part of a resampled run beside libsoxr's own work.
constexpr NormifyPath kPaths[] = {
    {VectorPath::kPlain, ScanRangePlain, MapBlockPlain, MixToMonoPlain, ScanSamplesPlain,
     MapSamplesPlain, RoundSamplesPlain},
#ifdef DISPATCH_X86_PATHS
    {VectorPath::kAvx2, ScanRangeAvx2, MapBlockAvx2, MixToMonoAvx2, ScanSamplesAvx2,
     MapSamplesPlain, RoundSamplesAvx2},
    {VectorPath::kAvx512Vbmi, ScanRangeAvx512, MapBlockVbmi, MixToMonoAvx512, ScanSamplesAvx512,
     MapSamplesAvx512, RoundSamplesAvx2},
#endif
};

}  // namespace

std::span<const NormifyPath> NormifyPaths() { return kPaths; }

const NormifyPath& ChosenNormifyPath() {
  static const NormifyPath& chosen = ChoosePath<NormifyPath>(kPaths);
  return chosen;
}

}  // namespace normify
