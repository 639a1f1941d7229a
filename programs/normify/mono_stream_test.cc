// SPDX-License-Identifier: MIT
#include "programs/normify/mono_stream.h"

#include <sndfile.h>

#include <cmath>
#include <string>
#include <utility>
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
    OpenedStream opened(Encode(c.format, 2, c.from, stereo), c.to);
    ASSERT_TRUE(opened.ok);
    MonoStream& stream = opened.stream;
    EXPECT_EQ(stream.rate(), c.to);
    EXPECT_EQ(stream.total(), ResampledCount(44100, c.from, c.to));
    const std::vector<std::int16_t> first = ReadAll(stream);
    EXPECT_EQ(static_cast<std::int64_t>(first.size()), stream.total());
    ASSERT_TRUE(stream.Rewind());
    EXPECT_EQ(ReadAll(stream), first);
    for (std::int16_t v : first) ASSERT_TRUE(v >= stream.lo() && v <= stream.hi()) << v;
    if (opened.input.format().eight_bit) {
      EXPECT_EQ(stream.lo(), 0);
      EXPECT_EQ(stream.hi(), 255);
    }
  }
}

// Frame counts whose resampled count is a half or next to one: 240 frames
// from 48000 to 44100 Hz make 220.5 samples, rounded to 221, where libsoxr's
// own floating point ends its output at 220; 100 frames from 8000 to 5000 Hz
// make 62.5, which libsoxr ends at 62 where it computes in x87's extended
// precision (i686). Every pass gives the stream's count all the same, the
// first straight after Start as well as those after a Rewind.
TEST(Resampling, EveryPassGivesTheCountWhereTheRatioMeetsAHalf) {
  struct Case {
    int frames, from, to;
  };
  const Case cases[] = {
      {240, 48000, 44100},
      {880, 48000, 44100},
      {100, 8000, 5000},
      {18, 96000, 8000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.frames) + " frames, " + std::to_string(c.from) + " -> " +
                 std::to_string(c.to));
    const std::vector<std::int16_t> values(static_cast<std::size_t>(c.frames), 3000);
    OpenedStream opened(Encode(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, c.from, values), c.to);
    ASSERT_TRUE(opened.ok);
    MonoStream& stream = opened.stream;
    ASSERT_EQ(stream.total(), ResampledCount(c.frames, c.from, c.to));
    for (int pass = 0; pass < 2; ++pass) {
      if (pass > 0) {
        ASSERT_TRUE(stream.Rewind());
      }
      EXPECT_EQ(static_cast<std::int64_t>(ReadAll(stream).size()), stream.total()) << pass;
    }
  }
}

}  // namespace
}  // namespace normify
