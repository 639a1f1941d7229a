// SPDX-License-Identifier: MIT
#include "programs/normify/samples.h"

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace normify {
namespace {

// The plain form of the mix: the mean in doubles, rounded half away from zero.
std::int16_t MeanOf(const std::vector<std::int16_t>& frame) {
  // Sums of 16-bit values are whole numbers that a double holds exactly, so a tie such as 1.5
  // reaches std::round as a true half.
  double sum = 0;
  for (std::int16_t v : frame) sum += v;
  return static_cast<std::int16_t>(std::round(sum / static_cast<double>(frame.size())));
}

TEST(Mixing, MeanRoundedHalfAwayFromZero) {
  struct Case {
    std::vector<std::int16_t> frame;
    std::int16_t mono;
  };
  // The pairs with an odd sum are ties: {1, -2} has mean -0.5 and gives -1, and {-32768, 32767}
  // also sums to -1 and gives -1. {1, 1, 0} and {1, 0, 0} fall on either side of a half, at 2/3
  // and 1/3.
  const Case cases[] = {
      {{1, 2}, 2},
      {{-1, -2}, -2},
      {{1, -2}, -1},
      {{-1, 2}, 1},
      {{32767, 32767}, 32767},
      {{-32768, -32768}, -32768},
      {{-32768, 32767}, -1},
      {{1, 1, 0}, 1},
      {{1, 0, 0}, 0},
      {{-1, -1, 0}, -1},
      {{1, 1, 0, 0}, 1},
      {{-1, -1, 0, 0}, -1},
      {{5}, 5},
  };
  for (const Case& c : cases) {
    std::int16_t out = 0;
    MixToMono(c.frame.data(), 1, static_cast<int>(c.frame.size()), &out);
    EXPECT_EQ(out, c.mono) << c.frame.size() << " channels, first " << c.frame[0];
  }
  // Random frames of 1 to 9 channels against the plain form.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> value(-32768, 32767);
  for (int channels = 1; channels <= 9; ++channels) {
    constexpr std::size_t kFrames = 2000;
    std::vector<std::int16_t> interleaved(kFrames * channels);
    // The shift of 0 to 13 bits varies the loudness: at 13 the values lie between -4 and 3, so
    // small sums and ties come up often beside full-scale ones.
    for (auto& v : interleaved) v = static_cast<std::int16_t>(value(random) >> (random() % 14));
    std::vector<std::int16_t> mono(kFrames);
    MixToMono(interleaved.data(), kFrames, channels, mono.data());
    for (std::size_t i = 0; i < kFrames; ++i) {
      const std::vector<std::int16_t> frame(interleaved.begin() + i * channels,
                                            interleaved.begin() + (i + 1) * channels);
      ASSERT_EQ(mono[i], MeanOf(frame)) << channels << " channels, frame " << i;
    }
  }
}

TEST(Mixing, FloatsAtFullScale) {
  struct Case {
    float x;
    std::int16_t value;
  };
  // -1.0 gives -32767, not the lowest value; -32768 is reached by -1.00002, whose product of about
  // -32767.66 rounds to it, and by clipping -2.0.
  const Case cases[] = {{0.0f, 0},          {1.0f, 32767},      {-1.0f, -32767}, {2.0f, 32767},
                        {-2.0f, -32768},    {0.5f, 16384},      {-0.5f, -16384}, {1e-6f, 0},
                        {std::nanf(""), 0}, {-1.00002f, -32768}};
  for (const Case& c : cases) EXPECT_EQ(SampleFromFloat(c.x), c.value) << c.x;
}

}  // namespace
}  // namespace normify
