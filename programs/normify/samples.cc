// SPDX-License-Identifier: MIT
#include "programs/normify/samples.h"

#include "programs/normify/kernels.h"

namespace normify {

// Mixing is handed to the path ChosenNormifyPath returns, while float conversion scales, rounds
// and clips one sample through RoundAndClip.
void MixToMono(const std::int16_t* interleaved, std::size_t frames, int channels,
               std::int16_t* out) {
  ChosenNormifyPath().mix_to_mono(interleaved, frames, channels, out);
}

std::int16_t SampleFromFloat(float x) {
  // In double, 0.5 gives exactly 16383.5, which rounds to 16384.
  return RoundAndClip(static_cast<double>(x) * kSixteenBitMax, kSixteenBitMin, kSixteenBitMax);
}

}  // namespace normify
