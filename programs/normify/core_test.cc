// SPDX-License-Identifier: MIT
#include "programs/normify/core.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace normify {

namespace {

// Where d * 63 / n is exactly a half-integer but 63 / n, held in 40 bits, lies
// just below its exact value: the level is one less than the integer rule.
const std::map<std::pair<int, int>, int> kRoundedDown = {
    {{30, 15}, 32},   {{30, 25}, 53},   {{54, 27}, 32},   {{54, 51}, 60},   {{60, 30}, 32},
    {{60, 50}, 53},   {{106, 53}, 32},  {{108, 54}, 32},  {{108, 102}, 60}, {{120, 60}, 32},
    {{120, 100}, 53}, {{162, 81}, 32},  {{162, 153}, 60}, {{194, 97}, 32},  {{202, 101}, 32},
    {{212, 106}, 32}, {{216, 108}, 32}, {{216, 204}, 60}, {{240, 120}, 32}, {{240, 200}, 53},
};

TEST(Conversion, LevelForEveryRangeAndOffset) {
  int exceptions_met = 0;
  for (int n = 1; n <= 256; ++n) {
    // The same map whatever min is: try both ends of where the range can lie.
    for (int min : {0, 256 - n}) {
      const auto lo = static_cast<std::uint8_t>(min);
      const auto hi = static_cast<std::uint8_t>(min + n - 1);
      const Real6 scale = ComputeScale({lo, hi});
      const ByteTable map = BuildLevelMap({lo, hi}, scale);
      for (int d = 0; d < n; ++d) {
        int want = (126 * d + n) / (2 * n) + 1;
        auto it = kRoundedDown.find({n, d});
        if (it != kRoundedDown.end()) {
          EXPECT_EQ(it->second, want - 1);
          want = it->second;
          if (min == 0) ++exceptions_met;
        }
        ASSERT_EQ(ComputeLevel(static_cast<std::uint8_t>(min + d), lo, scale), want)
            << "n=" << n << " d=" << d;
        ASSERT_EQ(map[min + d], want) << "n=" << n << " d=" << d;
      }
    }
  }
  EXPECT_EQ(exceptions_met, 20);
}

TEST(Conversion, LevelMapOutsideTheRange) {
  struct Case {
    int min, max;
    int below, above;
  };
  const Case cases[] = {
      {128, 128, 1, 1},   // a single value
      {10, 19, 1, 58},    // n = 10 tops out at 58
      {0, 63, 1, 63},     // n = 64 tops out at 63
      {100, 101, 1, 33},  // two adjacent values
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.min) + "-" + std::to_string(c.max));
    const auto lo = static_cast<std::uint8_t>(c.min), hi = static_cast<std::uint8_t>(c.max);
    const ByteTable map = BuildLevelMap({lo, hi}, ComputeScale({lo, hi}));
    for (int v = 0; v < c.min; ++v) EXPECT_EQ(map[v], c.below) << v;
    for (int v = c.max + 1; v < 256; ++v) EXPECT_EQ(map[v], c.above) << v;
    EXPECT_EQ(map[c.max], c.above);
  }
  // No range at all (a one-byte input): every entry is level 1.
  const ByteTable none = BuildLevelMap(Range{}, ComputeScale(Range{}));
  for (int v = 0; v < 256; ++v) EXPECT_EQ(none[v], 1) << v;
}

TEST(Conversion, FullRangeLevels) {
  const Real6 scale = ComputeScale({0, 255});
  const std::pair<int, int> cases[] = {{0, 1}, {2, 1}, {3, 2}, {128, 33}, {255, 64}};
  for (auto [v, level] : cases)
    EXPECT_EQ(ComputeLevel(static_cast<std::uint8_t>(v), 0, scale), level) << v;
}

// The conversion of a raw byte, b ^ mask, against its definition: unsigned
// samples as they are, two's-complement ones s + 128.
int Converted(int b, bool is_signed) { return is_signed ? (b < 128 ? b : b - 256) + 128 : b; }

TEST(Conversion, MaskConvertsEveryByte) {
  for (bool is_signed : {false, true}) {
    const std::uint8_t mask = ConversionMask(is_signed);
    for (int b = 0; b < 256; ++b) EXPECT_EQ(b ^ mask, Converted(b, is_signed)) << b;
  }
}

TEST(Conversion, ScanRangeMatchesTheDefinition) {
  std::mt19937 random(7);
  for (bool is_signed : {false, true}) {
    for (std::size_t count : {0, 1, 31, 32, 33, 100, 8191, 8192}) {
      std::vector<std::uint8_t> bytes(count);
      // A narrow band, so that min and max come from inside the block.
      for (auto& b : bytes) b = static_cast<std::uint8_t>(120 + random() % 20);
      if (count > 40) bytes[count - 1] = 0x7F, bytes[count - 2] = 0x80;  // in the tail
      Range want;
      for (std::uint8_t b : bytes) {
        const auto c = static_cast<std::uint8_t>(Converted(b, is_signed));
        if (c < want.min) want.min = c;
        if (c > want.max) want.max = c;
      }
      Range range;
      ScanRange(bytes.data(), count, ConversionMask(is_signed), range);
      EXPECT_EQ(range.min, want.min) << count << (is_signed ? " signed" : "");
      EXPECT_EQ(range.max, want.max) << count << (is_signed ? " signed" : "");
    }
  }
}

TEST(Conversion, MapBlockThroughTheLevelOfEveryRawByte) {
  const Range range{10, 19};
  const ByteTable map = BuildLevelMap(range, ComputeScale(range));
  std::vector<std::uint8_t> in(256);
  for (int b = 0; b < 256; ++b) in[b] = static_cast<std::uint8_t>(b);
  for (bool is_signed : {false, true}) {
    const ByteTable levels = ByteLevels(map, ConversionMask(is_signed));
    std::vector<std::uint8_t> out(256);
    MapBlock(in.data(), in.size(), levels, out.data());
    for (int b = 0; b < 256; ++b) EXPECT_EQ(out[b], map[Converted(b, is_signed)]) << b;
  }
}

TEST(SampleLevels, SameRuleAsBytesForEveryByteRange) {
  // A range of n values gives the levels the byte map gives, wherever the
  // range lies in 16 bits.
  for (int n = 1; n <= 256; ++n) {
    const auto lo = static_cast<std::uint8_t>(256 - n);
    const Range bytes{lo, 255};
    const ByteTable byte_map = BuildLevelMap(bytes, ComputeScale(bytes));
    for (std::int32_t min : {-32768, -5, 0, 32768 - n}) {
      const SampleRange range{min, min + n - 1};
      static SampleLevels levels;
      BuildSampleLevels(range, ComputeSampleScale(range), levels);
      for (int d = 0; d < n; ++d)
        ASSERT_EQ(levels[min + d + kSampleIndexOffset], byte_map[lo + d]) << n << " " << min;
      if (min > -32768) {
        EXPECT_EQ(levels[min - 1 + kSampleIndexOffset], 1);
      }
      if (min + n - 1 < 32767) {
        EXPECT_EQ(levels[min + n + kSampleIndexOffset], byte_map[255]);
      }
    }
  }
}

// The first value where two level maps differ, with both levels.
testing::AssertionResult SameLevels(const SampleLevels& got, const SampleLevels& want) {
  for (std::size_t i = 0; i < kSampleValues; ++i)
    if (got[i] != want[i])
      return testing::AssertionFailure()
             << "value " << static_cast<std::int32_t>(i) - kSampleIndexOffset << ": level "
             << int{got[i]} << ", by evaluation " << int{want[i]};
  return testing::AssertionSuccess();
}

// The level map found by bisection is the map evaluated value by value.
TEST(SampleLevelsByBisection, SameMapAsEvaluation) {
  struct Case {
    const char* name;
    SampleRange range;
  };
  const Case cases[] = {
      {"the whole 16 bits (63 / 65536 exact, every half up)", {-32768, 32767}},
      {"all but one value", {-32767, 32767}},
      {"one value at the bottom", {-32768, -32768}},
      {"one value at zero", {0, 0}},
      {"one value at the top", {32767, 32767}},
      {"two values (levels 1 and 33)", {-1, 0}},
      {"three values", {32765, 32767}},
      {"n = 63, a level per value", {100, 162}},
      {"n = 64", {-32768, -32705}},
      {"crossing zero, even", {-1000, 999}},
      {"crossing zero, odd", {-5, 5}},
      {"crossing zero, lopsided", {-25703, 24997}},
      {"8-bit sized, unsigned bytes", {0, 255}},
      {"8-bit sized, centred", {-128, 127}},
      {"n = 30: two halves held below (levels 32 and 53)", {-15, 14}},
      {"n = 240: two halves held below", {1000, 1239}},
      {"n = 30720: 63 / n held below as for 30", {-30720, -1}},
      {"n = 64512: 63 / n = 1 / 1024 exact, halves up", {-32768, 31743}},
      {"n = 61440: two halves held below, at a wide step", {-28672, 32767}},
      {"n = 126: the first width that reaches 64", {-63, 62}},
      {"n = 125: tops out at 63", {-63, 61}},
  };
  static SampleLevels fast, reference;
  for (const Case& c : cases) {
    const Real6 scale = ComputeSampleScale(c.range);
    BuildSampleLevels(c.range, scale, fast);
    BuildSampleLevelsByEvaluation(c.range, scale, reference);
    EXPECT_TRUE(SameLevels(fast, reference)) << c.name;
  }
  // Every width up to 300 and a spread of wider ones, at both ends of 16 bits.
  for (std::int32_t n = 1; n <= 65536; n += n < 300 ? 1 : 4099) {
    for (std::int32_t min : {-32768, 32768 - n}) {
      const SampleRange range{min, min + n - 1};
      const Real6 scale = ComputeSampleScale(range);
      BuildSampleLevels(range, scale, fast);
      BuildSampleLevelsByEvaluation(range, scale, reference);
      ASSERT_TRUE(SameLevels(fast, reference)) << "n=" << n << " min=" << min;
    }
  }
  // No range: every value level 1.
  BuildSampleLevels(SampleRange{}, ComputeSampleScale({0, 0}), fast);
  BuildSampleLevelsByEvaluation(SampleRange{}, ComputeSampleScale({0, 0}), reference);
  EXPECT_TRUE(SameLevels(fast, reference));
}

TEST(SampleLevels, WideRanges) {
  for (const SampleRange range : {SampleRange{-32768, 32767}, SampleRange{-25703, 24997},
                                  SampleRange{-1000, 999}, SampleRange{0, 65535 - 32768}}) {
    SCOPED_TRACE(std::to_string(range.min) + "-" + std::to_string(range.max));
    static SampleLevels levels;
    const Real6 scale = ComputeSampleScale(range);
    BuildSampleLevels(range, scale, levels);
    const std::int32_t n = range.max - range.min + 1;
    // Each level: the integer rule floor((126 d + n) / 2n) + 1, or one less
    // where d * 63 / n is a half-integer that Real6 holds just below.
    for (std::int32_t d = 0; d < n; ++d) {
      const std::int64_t rule = (126LL * d + n) / (2LL * n) + 1;
      const int got = levels[range.min + d + kSampleIndexOffset];
      const bool half = (126LL * d) % (2LL * n) == n;
      ASSERT_TRUE(got == rule || (half && got == rule - 1)) << "d=" << d << " got " << got;
    }
    EXPECT_EQ(levels[range.min + kSampleIndexOffset], 1);
    EXPECT_EQ(levels[range.max + kSampleIndexOffset], n >= 126 ? 64 : 63);
    for (std::size_t i = 0; i < kSampleValues; ++i) ASSERT_TRUE(levels[i] >= 1 && levels[i] <= 64);
  }
  // The whole 16-bit range: 63 / 65536 is exact, so every half goes up.
  const SampleRange full{-32768, 32767};
  static SampleLevels levels;
  BuildSampleLevels(full, ComputeSampleScale(full), levels);
  EXPECT_EQ(levels[0], 1);
  EXPECT_EQ(levels[65535], 64);
  EXPECT_EQ(levels[32768], 33);  // 0: d = 32768, 31.5 goes up
}

TEST(SampleLevels, ScanAndMap) {
  std::mt19937 random(3);
  std::vector<std::int16_t> samples(10000);
  for (auto& v : samples) v = static_cast<std::int16_t>(static_cast<int>(random() % 3001) - 1700);
  SampleRange range;
  ScanSamples(samples.data(), 0, range);
  EXPECT_TRUE(range.empty());
  ScanSamples(samples.data(), 4000, range);
  ScanSamples(samples.data() + 4000, 6000, range);
  EXPECT_EQ(range.min, *std::min_element(samples.begin(), samples.end()));
  EXPECT_EQ(range.max, *std::max_element(samples.begin(), samples.end()));
  static SampleLevels levels;
  BuildSampleLevels(range, ComputeSampleScale(range), levels);
  std::vector<std::uint8_t> out(samples.size());
  MapSamples(samples.data(), samples.size(), levels, out.data());
  for (std::size_t i = 0; i < samples.size(); ++i)
    ASSERT_EQ(out[i], levels[samples[i] + kSampleIndexOffset]);
}

}  // namespace

}  // namespace normify
