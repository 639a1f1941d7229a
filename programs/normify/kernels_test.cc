// SPDX-License-Identifier: MIT
// Every kernel path this processor runs against the per-byte definitions: on
// random blocks of every length from 0 to 8192 at every alignment within a
// vector, and on blocks of all 256 byte values. A path the processor lacks is
// reported as skipped.
#include "programs/normify/kernels.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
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
