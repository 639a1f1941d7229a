// SPDX-License-Identifier: MIT
// For the audio reader's tests: audio files made in memory with libsndfile,
// a file opened with its stream started, and a whole pass of a stream.
#ifndef NORMIFY_AUDIO_TESTING_H_
#define NORMIFY_AUDIO_TESTING_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "programs/normify/audio_reader.h"
#include "programs/normify/byte_source.h"
#include "programs/normify/mono_stream.h"

namespace normify {

using Bytes = std::vector<std::uint8_t>;

// `values` (interleaved, as libsndfile's shorts) in `format`.
Bytes Encode(int format, int channels, int rate, const std::vector<std::int16_t>& values);

// A file in memory, kept, opened and its stream started at `rate`.
struct OpenedStream {
  OpenedStream(Bytes bytes, int rate) : file(std::move(bytes)), source(file) {
    std::string reason;
    ok = input.Open(source, &reason) == AudioInput::Status::kOpened &&
         stream.Start(input, rate, &reason);
    EXPECT_TRUE(ok) << reason;
  }
  Bytes file;
  MemorySource source;
  AudioInput input;
  MonoStream stream;
  bool ok = false;
};

// The samples of one pass, each block checked to be no larger than asked.
std::vector<std::int16_t> ReadAll(MonoStream& stream);

}  // namespace normify

#endif  // NORMIFY_AUDIO_TESTING_H_
