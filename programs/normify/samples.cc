// SPDX-License-Identifier: MIT
#include "programs/normify/samples.h"

#include <algorithm>
#include <cmath>

namespace normify {

void MixToMono(const std::int16_t* interleaved, std::size_t frames, int channels,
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
  for (std::size_t i = 0; i < frames; ++i) {
    std::int64_t sum = 0;
    for (int c = 0; c < channels; ++c)
      sum += interleaved[i * static_cast<std::size_t>(channels) + c];
    std::int64_t mean = sum / channels;
    const std::int64_t rest = sum % channels;
    if (2 * (rest < 0 ? -rest : rest) >= channels) mean += sum < 0 ? -1 : 1;
    out[i] = static_cast<std::int16_t>(mean);
  }
}

std::int16_t RoundAndClip(double x, std::int32_t lo, std::int32_t hi) {
  if (!(x == x)) return static_cast<std::int16_t>(std::clamp<std::int32_t>(0, lo, hi));
  if (x <= lo) return static_cast<std::int16_t>(lo);
  if (x >= hi) return static_cast<std::int16_t>(hi);
  return static_cast<std::int16_t>(std::lround(x));
}

std::int16_t SampleFromFloat(float x) {
  return RoundAndClip(static_cast<double>(x) * kSixteenBitMax, kSixteenBitMin, kSixteenBitMax);
}

}  // namespace normify
