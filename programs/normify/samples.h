// SPDX-License-Identifier: MIT
// The arithmetic of NORMIFY's audio samples: the values they can take, the
// mean of a frame's channels, and the rounding of decoded or resampled
// values to 16 bits.
#ifndef NORMIFY_SAMPLES_H_
#define NORMIFY_SAMPLES_H_

#include <cstddef>
#include <cstdint>

#include "programs/normify/kernels.h"

namespace normify {

// The values an input's samples can take.
constexpr std::int32_t kEightBitMin = 0, kEightBitMax = 255;
// The byte of 8-bit silence: the value the raw path's 0 of a signed byte is.
constexpr std::int32_t kEightBitCentre = 128;
// 16-bit ones take kSixteenBitMin to kSixteenBitMax (kernels.h).

// The most mono samples one block holds: one read of the decoder, one call
// of the resampler, one block of a pass.
constexpr std::size_t kMonoBlock = 8192;

// The mean of each frame's `channels` values, rounded half away from zero,
// into out[0 .. frames).
void MixToMono(const std::int16_t* interleaved, std::size_t frames, int channels,
               std::int16_t* out);

// Full scale 1.0 is 32767: x * 32767 rounded half away from zero and clipped
// to the 16-bit range; NaN becomes 0.
std::int16_t SampleFromFloat(float x);

}  // namespace normify

#endif  // NORMIFY_SAMPLES_H_
