// SPDX-License-Identifier: MIT
#include "programs/normify/samples.h"

#include <algorithm>
#include <cmath>

#include "programs/normify/kernels.h"

namespace normify {

void MixToMono(const std::int16_t* interleaved, std::size_t frames, int channels,
               std::int16_t* out) {
  ChosenNormifyPath().mix_to_mono(interleaved, frames, channels, out);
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
