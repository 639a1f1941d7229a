// SPDX-License-Identifier: MIT
// For the audio reader's tests: audio files made in memory with libsndfile,
// and a whole pass of a stream.
#ifndef NORMIFY_AUDIO_TESTING_H_
#define NORMIFY_AUDIO_TESTING_H_

#include <cstdint>
#include <vector>

#include "programs/normify/mono_stream.h"

namespace normify {

using Bytes = std::vector<std::uint8_t>;

// `values` (interleaved, as libsndfile's shorts) in `format`.
Bytes Encode(int format, int channels, int rate, const std::vector<std::int16_t>& values);

// The samples of one pass, each block checked to be no larger than asked.
std::vector<std::int16_t> ReadAll(MonoStream& stream);

}  // namespace normify

#endif  // NORMIFY_AUDIO_TESTING_H_
