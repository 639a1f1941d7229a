// SPDX-License-Identifier: MIT
#include "programs/normify/mono_stream.h"

#include <sndfile.h>

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "programs/normify/audio_testing.h"

namespace normify {
namespace {

TEST(Resampling, BothPassesGiveTheSameSamples) {
  std::vector<std::int16_t> stereo(2 * 44100);
  for (std::size_t i = 0; i < stereo.size(); ++i)
    stereo[i] = static_cast<std::int16_t>(20000 * std::sin(static_cast<double>(i) * 0.01));
  struct Case {
    int format, from, to;
  };
  const Case cases[] = {
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 11025},
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 48000},
      {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 44100},
      {SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 22050, 8000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    const Bytes file = Encode(c.format, 2, c.from, stereo);
    MemorySource source(file);
    AudioInput input;
    std::string reason;
    ASSERT_EQ(input.Open(source, &reason), AudioInput::Status::kOpened) << reason;
    MonoStream stream;
    ASSERT_TRUE(stream.Start(input, c.to, &reason)) << reason;
    EXPECT_EQ(stream.rate(), c.to);
    EXPECT_EQ(stream.total(), ResampledCount(44100, c.from, c.to));
    const std::vector<std::int16_t> first = ReadAll(stream);
    EXPECT_EQ(static_cast<std::int64_t>(first.size()), stream.total());
    ASSERT_TRUE(stream.Rewind());
    EXPECT_EQ(ReadAll(stream), first);
    for (std::int16_t v : first) ASSERT_TRUE(v >= stream.lo() && v <= stream.hi()) << v;
    if (input.format().eight_bit) {
      EXPECT_EQ(stream.lo(), 0);
      EXPECT_EQ(stream.hi(), 255);
    }
  }
}

}  // namespace
}  // namespace normify
