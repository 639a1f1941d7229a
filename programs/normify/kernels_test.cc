// SPDX-License-Identifier: MIT
// Every kernel path this processor runs against the per-byte definitions: on
// random blocks of every length from 0 to 8192 at every alignment within a
// vector, and on blocks of all 256 byte values; the per-sample kernels
// against the plain forms (and the mix against its definition too) on tables
// of inputs. A path the processor lacks is reported as skipped.
#include "programs/normify/kernels.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numeric>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace normify {

// Test names and failures name the path; gtest finds this by the argument's
// namespace, normify.
void PrintTo(const NormifyPath& path, std::ostream* os) { *os << PathName(path.path); }

namespace {

constexpr std::size_t kLongestBlock = 8192;
constexpr std::size_t kAlignments = 64;  // the widest vector, in bytes
constexpr std::uint8_t kMasks[] = {0x00, 0x80};

struct Extremes {
  std::uint8_t min, max;
  bool operator==(const Extremes&) const = default;
};

void PrintTo(const Extremes& e, std::ostream* os) { *os << int{e.min} << "-" << int{e.max}; }

Extremes ScanByDefinition(const std::uint8_t* bytes, std::size_t count, std::uint8_t mask,
                          Extremes from) {
  for (std::size_t i = 0; i < count; ++i) {
    const auto c = static_cast<std::uint8_t>(bytes[i] ^ mask);
    if (c < from.min) from.min = c;
    if (c > from.max) from.max = c;
  }
  return from;
}

Extremes Scan(const NormifyPath& path, const std::uint8_t* bytes, std::size_t count,
              std::uint8_t mask, Extremes from) {
  path.scan_range(bytes, count, mask, from.min, from.max);
  return from;
}

// Maps into a buffer with guard bytes behind the block, which must stay.
testing::AssertionResult MapsLikeTheTable(const NormifyPath& path, const std::uint8_t* in,
                                          std::size_t count, const ByteTable& table) {
  constexpr std::uint8_t kGuard = 0xA5;
  std::vector<std::uint8_t> out(count + kAlignments, kGuard);
  path.map_block(in, count, table, out.data());
  for (std::size_t i = 0; i < count; ++i)
    if (out[i] != table[in[i]])
      return testing::AssertionFailure()
             << "byte " << i << " of " << count << ": " << int{out[i]} << " for table["
             << int{in[i]} << "] = " << int{table[in[i]]};
  for (std::size_t i = count; i < out.size(); ++i)
    if (out[i] != kGuard) return testing::AssertionFailure() << "wrote past " << count;
  return testing::AssertionSuccess();
}

ByteTable RandomTable(std::mt19937& random) {
  ByteTable table;
  for (auto& entry : table) entry = static_cast<std::uint8_t>(random());
  return table;
}

class NormifyPathTest : public testing::TestWithParam<NormifyPath> {
 protected:
  void SetUp() override {
    if (!PathRunsHere(GetParam().path))
      GTEST_SKIP() << PathName(GetParam().path) << " does not run here";
  }
};

// Each block is a narrow band of values with one byte just below it and one
// just above, at random places (the last byte among them), so that both
// extremes come from single bytes in any part of a vector or the rest.
TEST_P(NormifyPathTest, ScanAgreesOnRandomBlocksOfEveryLength) {
  std::mt19937 random(1);
  std::vector<std::uint8_t> buffer(kLongestBlock + kAlignments);
  for (std::size_t count = 0; count <= kLongestBlock; ++count) {
    std::uint8_t* bytes = buffer.data() + count % kAlignments;
    const auto low = static_cast<std::uint8_t>(1 + random() % 200);
    const auto width = static_cast<std::uint8_t>(random() % 50);
    for (std::size_t i = 0; i < count; ++i)
      bytes[i] = static_cast<std::uint8_t>(low + random() % (width + 1));
    if (count > 0) {
      bytes[random() % count] = static_cast<std::uint8_t>(low - 1);
      bytes[count % 3 == 0 ? count - 1 : random() % count] =
          static_cast<std::uint8_t>(low + width + 1);
    }
    for (std::uint8_t mask : kMasks) {
      // From nothing met yet, and from a range an earlier block left.
      for (Extremes from : {Extremes{255, 0}, Extremes{100, 140}}) {
        ASSERT_EQ(Scan(GetParam(), bytes, count, mask, from),
                  ScanByDefinition(bytes, count, mask, from))
            << count << " bytes, mask " << int{mask};
      }
    }
  }
}

TEST_P(NormifyPathTest, ScanAgreesOnEveryByteValue) {
  std::vector<std::uint8_t> all(256);
  std::iota(all.begin(), all.end(), 0);
  std::shuffle(all.begin(), all.end(), std::mt19937(2));
  for (std::uint8_t mask : kMasks) {
    EXPECT_EQ(Scan(GetParam(), all.data(), all.size(), mask, {255, 0}), (Extremes{0, 255}));
    for (int b = 0; b < 256; ++b) {
      const auto byte = static_cast<std::uint8_t>(b);
      const auto c = static_cast<std::uint8_t>(byte ^ mask);
      EXPECT_EQ(Scan(GetParam(), &byte, 1, mask, {255, 0}), (Extremes{c, c})) << b;
    }
  }
}

TEST_P(NormifyPathTest, MapAgreesOnRandomBlocksOfEveryLength) {
  std::mt19937 random(3);
  std::vector<std::uint8_t> buffer(kLongestBlock + kAlignments);
  for (auto& b : buffer) b = static_cast<std::uint8_t>(random());
  for (std::size_t count = 0; count <= kLongestBlock; ++count) {
    const ByteTable table = RandomTable(random);
    ASSERT_TRUE(MapsLikeTheTable(GetParam(), buffer.data() + count % kAlignments, count, table));
  }
}

// Every byte value through a random table and through a level map's shape:
// a monotone run of levels 1 to 64, the signed mask applied.
TEST_P(NormifyPathTest, MapAgreesOnEveryByteValue) {
  std::mt19937 random(4);
  std::vector<std::uint8_t> all(256);
  std::iota(all.begin(), all.end(), 0);
  ByteTable levels;
  for (int b = 0; b < 256; ++b)
    levels[b] = static_cast<std::uint8_t>(((b ^ 0x80) * 63 + 127) / 255 + 1);
  for (const ByteTable& table : {RandomTable(random), levels}) {
    EXPECT_TRUE(MapsLikeTheTable(GetParam(), all.data(), all.size(), table));
    std::shuffle(all.begin(), all.end(), random);
    EXPECT_TRUE(MapsLikeTheTable(GetParam(), all.data(), all.size(), table));
  }
}

// The plain path, the reference of the others: the first entry.
const NormifyPath& Plain() { return NormifyPaths().front(); }

// The mean of each frame by its definition, in exact integers: the sum over
// the count, rounded half away from zero.
std::vector<std::int16_t> MeansByDefinition(const std::int16_t* interleaved, std::size_t frames,
                                            int channels) {
  std::vector<std::int16_t> means(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    std::int64_t sum = 0;
    for (int c = 0; c < channels; ++c)
      sum += interleaved[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)];
    const std::int64_t magnitude = ((sum < 0 ? -sum : sum) * 2 + channels) / (2 * channels);
    means[i] = static_cast<std::int16_t>(sum < 0 ? -magnitude : magnitude);
  }
  return means;
}

// Frames whose values make every kind of sum: the extremes, halves of both
// signs, zero, and random values.
enum class Fill { kRandom, kExtremes, kHalves };

std::vector<std::int16_t> Frames(Fill fill, std::size_t values, std::mt19937& random) {
  constexpr std::int16_t kHalfPairs[][2] = {
      {1, 0},      {0, -1},    {32767, 32766}, {-32768, -32767}, {32767, -32768},
      {-3, 0},     {3, 0},     {1, 2},         {-1, -2},         {0, 0},
      {-32768, 0}, {32767, 0}, {-32768, 1},    {32767, -1},      {-32767, 32766},
  };
  std::vector<std::int16_t> v(values);
  for (std::size_t i = 0; i < values; ++i) {
    switch (fill) {
      case Fill::kRandom:
        v[i] = static_cast<std::int16_t>(random());
        break;
      case Fill::kExtremes:
        v[i] = random() % 2 == 0 ? std::int16_t{-32768} : std::int16_t{32767};
        break;
      case Fill::kHalves:
        v[i] = kHalfPairs[(i / 2 + random() % 3) % std::size(kHalfPairs)][i % 2];
        break;
    }
  }
  return v;
}

// Every channel count the fast forms take and some they leave to the plain
// one; every frame count up to a few vectors and a block's worth; every start
// within a vector.
TEST_P(NormifyPathTest, MixAgreesWithThePlainFormAndTheDefinition) {
  std::mt19937 random(5);
  for (int channels : {1, 2, 3, 4, 5, 6, 8}) {
    for (Fill fill : {Fill::kRandom, Fill::kExtremes, Fill::kHalves}) {
      for (std::size_t frames = 0; frames <= 8192; frames += frames < 80 ? 1 : 1037) {
        const std::size_t start = frames % 32;
        const auto width = static_cast<std::size_t>(channels);
        const std::vector<std::int16_t> buffer = Frames(fill, start + frames * width, random);
        const std::int16_t* interleaved = buffer.data() + start;
        constexpr std::int16_t kGuard = 0x5A5A;
        std::vector<std::int16_t> got(start + frames + 32, kGuard), plain(frames);
        GetParam().mix_to_mono(interleaved, frames, channels, got.data() + start);
        Plain().mix_to_mono(interleaved, frames, channels, plain.data());
        const std::vector<std::int16_t> want = MeansByDefinition(interleaved, frames, channels);
        SCOPED_TRACE(std::to_string(channels) + " channels, " + std::to_string(frames) +
                     " frames from " + std::to_string(start));
        ASSERT_EQ(plain, want);
        ASSERT_EQ(
            std::vector<std::int16_t>(got.begin() + static_cast<std::ptrdiff_t>(start),
                                      got.begin() + static_cast<std::ptrdiff_t>(start + frames)),
            plain);
        for (std::size_t i = 0; i < start; ++i) ASSERT_EQ(got[i], kGuard) << "before";
        for (std::size_t i = start + frames; i < got.size(); ++i)
          ASSERT_EQ(got[i], kGuard) << "after";
      }
    }
  }
}

struct WordExtremes {
  std::int16_t min, max;
  bool operator==(const WordExtremes&) const = default;
};

void PrintTo(const WordExtremes& e, std::ostream* os) { *os << e.min << " to " << e.max; }

// Samples in a band with one just below it and one just above, at random
// places (the last sample among them every third length), from nothing met
// and from an earlier block's range; and the extremes of 16 bits.
TEST_P(NormifyPathTest, SampleScanAgreesWithThePlainForm) {
  std::mt19937 random(6);
  std::vector<std::int16_t> buffer(kLongestBlock + kAlignments);
  const auto scan = [](auto form, const std::int16_t* samples, std::size_t count,
                       WordExtremes from) {
    form(samples, count, from.min, from.max);
    return from;
  };
  for (std::size_t count = 0; count <= kLongestBlock; count += count < 300 ? 1 : 97) {
    std::int16_t* samples = buffer.data() + count % (kAlignments / 2);
    const int low = -32767 + static_cast<int>(random() % 65000);
    const int width = static_cast<int>(random() % std::min(500, 32766 - low));
    for (std::size_t i = 0; i < count; ++i)
      samples[i] = static_cast<std::int16_t>(low + static_cast<int>(random() % (width + 1)));
    if (count > 0) {
      samples[random() % count] = static_cast<std::int16_t>(low - 1);
      samples[count % 3 == 0 ? count - 1 : random() % count] =
          static_cast<std::int16_t>(low + width + 1);
    }
    for (WordExtremes from : {WordExtremes{32767, -32768}, WordExtremes{-100, 100}}) {
      ASSERT_EQ(scan(GetParam().scan_samples, samples, count, from),
                scan(Plain().scan_samples, samples, count, from))
          << count << " samples";
    }
  }
  const std::int16_t extremes[] = {0, -32768, 5, 32767, -1};
  for (std::size_t count = 1; count <= std::size(extremes); ++count)
    EXPECT_EQ(scan(GetParam().scan_samples, extremes, count, {32767, -32768}),
              scan(Plain().scan_samples, extremes, count, {32767, -32768}))
        << count;
}

// Every 16-bit value in order and shuffled, and random blocks of every length
// and start, through a random table and through a level map's shape, with
// guard bytes behind the output.
TEST_P(NormifyPathTest, SampleMapAgreesWithThePlainForm) {
  std::mt19937 random(7);
  static SampleLevels random_table, level_map;
  for (auto& entry : random_table) entry = static_cast<std::uint8_t>(random());
  for (std::size_t i = 0; i < kSampleValues; ++i)
    level_map[i] = static_cast<std::uint8_t>(1 + i * 64 / kSampleValues);
  std::vector<std::int16_t> every(kSampleValues);
  std::iota(every.begin(), every.end(), std::int16_t{-32768});
  std::vector<std::int16_t> shuffled = every;
  std::shuffle(shuffled.begin(), shuffled.end(), random);
  const auto maps_alike = [&](const std::int16_t* in, std::size_t count,
                              const SampleLevels& table) {
    constexpr std::uint8_t kGuard = 0xA5;
    std::vector<std::uint8_t> got(count + kAlignments, kGuard), want(count);
    GetParam().map_samples(in, count, table, got.data());
    Plain().map_samples(in, count, table, want.data());
    for (std::size_t i = 0; i < count; ++i)
      if (got[i] != want[i])
        return testing::AssertionFailure() << "sample " << i << " of " << count << " (" << in[i]
                                           << "): " << int{got[i]} << ", plain " << int{want[i]};
    for (std::size_t i = count; i < got.size(); ++i)
      if (got[i] != kGuard) return testing::AssertionFailure() << "wrote past " << count;
    return testing::AssertionSuccess();
  };
  for (const SampleLevels* table : {&random_table, &level_map}) {
    EXPECT_TRUE(maps_alike(every.data(), every.size(), *table));
    EXPECT_TRUE(maps_alike(shuffled.data(), shuffled.size(), *table));
    for (std::size_t count = 0; count <= 300; ++count)
      ASSERT_TRUE(maps_alike(shuffled.data() + count % 32, count, *table)) << count;
  }
}

// The resampler's floats: every half and its neighbours near zero and near
// both bounds, values beyond the bounds and the float range, zeros, NaN and
// the infinities, then random values around full scale; for the 16-bit
// bounds and for the centred 8-bit ones, on every length up to a few vectors
// and every start within one.
TEST_P(NormifyPathTest, RoundingOfResampledFloatsAgreesWithThePlainForm) {
  const auto scaled = [](double v) { return static_cast<float>(v / kResampledScale); };
  std::vector<float> values = {0.0f,
                               -0.0f,
                               std::numeric_limits<float>::quiet_NaN(),
                               -std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::max(),
                               -std::numeric_limits<float>::max(),
                               std::numeric_limits<float>::denorm_min(),
                               -std::numeric_limits<float>::denorm_min(),
                               1.0f,
                               -1.0f,
                               2.0f,
                               -2.0f};
  for (int k : {0, 1, 2, 126, 127, 128, 254, 255, 1000, 32765, 32766, 32767, 32768}) {
    for (int sign : {1, -1}) {
      for (double v : {k + 0.5, k - 0.5, static_cast<double>(k), k + 0.25}) {
        const float f = scaled(sign * v);
        values.insert(values.end(), {f, std::nextafter(f, 2.0f), std::nextafter(f, -2.0f)});
      }
    }
  }
  std::mt19937 random(8);
  std::uniform_real_distribution<float> around_full_scale(-1.25f, 1.25f);
  while (values.size() < 1000) values.push_back(around_full_scale(random));
  std::shuffle(values.begin() + 14, values.end(), random);
  struct Bounds {
    std::int32_t lo, hi;
  };
  for (const Bounds bounds : {Bounds{-32768, 32767}, Bounds{-128, 127}}) {
    const std::int32_t lo = bounds.lo, hi = bounds.hi;
    const auto rounds_alike = [&](const float* in, std::size_t count) {
      constexpr std::int16_t kGuard = 0x5A5A;
      std::vector<std::int16_t> got(count + 16, kGuard), want(count);
      GetParam().round_samples(in, count, lo, hi, got.data());
      Plain().round_samples(in, count, lo, hi, want.data());
      for (std::size_t i = 0; i < count; ++i)
        if (got[i] != want[i])
          return testing::AssertionFailure()
                 << "value " << i << " of " << count << " (" << in[i] << " * 32768, bounds " << lo
                 << " to " << hi << "): " << got[i] << ", plain " << want[i];
      for (std::size_t i = count; i < got.size(); ++i)
        if (got[i] != kGuard) return testing::AssertionFailure() << "wrote past " << count;
      return testing::AssertionSuccess();
    };
    EXPECT_TRUE(rounds_alike(values.data(), values.size()));
    for (std::size_t count = 0; count <= 40; ++count)
      ASSERT_TRUE(rounds_alike(values.data() + count % 16, count)) << count;
  }
}

// The plain form against the rule it keeps: halves away from zero, the
// bounds, NaN as 0 clipped.
TEST(RoundSamplesPlain, HalvesAwayFromZeroClippedNanAsZero) {
  struct Case {
    float value;  // times 32768
    std::int32_t lo, hi;
    std::int16_t sample;
  };
  const auto f = [](double v) { return static_cast<float>(v / kResampledScale); };
  const Case cases[] = {
      {f(0.5), -32768, 32767, 1},
      {f(-0.5), -32768, 32767, -1},
      {f(2.5), -32768, 32767, 3},
      {f(-2.5), -32768, 32767, -3},
      {std::nextafter(f(0.5), 0.0f), -32768, 32767, 0},
      {f(32766.5), -32768, 32767, 32767},
      {f(40000), -32768, 32767, 32767},
      {f(-40000), -32768, 32767, -32768},
      {f(127.5), -128, 127, 127},
      {f(-128.5), -128, 127, -128},
      {std::numeric_limits<float>::quiet_NaN(), -32768, 32767, 0},
      {std::numeric_limits<float>::quiet_NaN(), 10, 20, 10},
      {-std::numeric_limits<float>::infinity(), -128, 127, -128},
  };
  for (const Case& c : cases) {
    std::int16_t got = 0;
    Plain().round_samples(&c.value, 1, c.lo, c.hi, &got);
    EXPECT_EQ(got, c.sample) << c.value * kResampledScale << " in " << c.lo << " to " << c.hi;
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, NormifyPathTest, testing::ValuesIn(NormifyPaths()),
                         [](const testing::TestParamInfo<NormifyPath>& info) {
                           return std::string(PathName(info.param.path));
                         });

TEST(ChosenNormifyPath, IsTheWidestThatRunsHere) {
  const NormifyPath& chosen = ChosenNormifyPath();
  EXPECT_TRUE(PathRunsHere(chosen.path));
  const auto paths = NormifyPaths();
  for (auto p = paths.begin() + (&chosen - paths.data()) + 1; p != paths.end(); ++p)
    EXPECT_FALSE(PathRunsHere(p->path)) << PathName(p->path);
}

}  // namespace

}  // namespace normify
