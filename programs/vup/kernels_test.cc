// SPDX-License-Identifier: MIT
// Every kernel path this processor runs against the per-sample definitions,
// on random blocks of many lengths (levels, and bytes that are not), with
// tables that escape often and seldom. A path the processor lacks is
// reported as skipped.
#include "programs/vup/kernels.h"

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vup {

// Named by its path in test names and messages.
void PrintTo(const PackPath& path, std::ostream* os) { *os << PathName(path.path); }

namespace {

using Bytes = std::vector<std::uint8_t>;

// Every length up to 130 puts each remainder around the 32- and 64-byte vector loops to the test.
// The expansion takes its first sample singly, so with 64-byte groups 65 is the first length that
// fills a group and leaves no tail, and 129 fills two.
std::vector<std::size_t> Lengths() {
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 130; ++n) lengths.push_back(n);
  for (std::size_t n : {255u, 1000u, 4095u, 4096u, 8191u, 8192u}) lengths.push_back(n);
  return lengths;
}

// The reference for expand_codes, one sample at a time. Steps wrap modulo 64: from 64 to 1 is (1 -
// 64) & 63 = 1. An escaped 64 has the value 63 and gives the nibbles 3 and 15.
Bytes ExpandByDefinition(const Bytes& code_of_step, const std::uint8_t* bytes, std::size_t count,
                         std::uint8_t previous) {
  Bytes nibbles;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t code = code_of_step[(bytes[i] - previous) & 63];
    const int value = (bytes[i] - 1) & 63;
    if (code != 0) {
      nibbles.push_back(code);
    } else {
      nibbles.push_back(static_cast<std::uint8_t>(value >> 4));
      nibbles.push_back(static_cast<std::uint8_t>(value & 15));
    }
    previous = bytes[i];
  }
  return nibbles;
}

class PackPathTest : public testing::TestWithParam<PackPath> {};

TEST_P(PackPathTest, AgreesWithTheDefinitions) {
  const PackPath& path = GetParam();
  if (!PathRunsHere(path.path))
    GTEST_SKIP() << PathName(path.path) << " does not run on this processor";
  // Each instance seeds its own generator alike, so all paths get the same inputs and a failure
  // repeats.
  std::mt19937 random(1);
  for (int table = 0; table < 3; ++table) {
    // Table 0 serves every step, table 1 some, table 2 none.
    Bytes code_of_step(64, 0);
    // Codes run from 4 to 15: 0 marks an escape, and 1 to 3 could be taken for an escape's first
    // nibble, which is value >> 4.
    for (std::size_t s = 0; s < 64; ++s)
      if (table == 0 || (table == 1 && random() % 5 == 0))
        code_of_step[s] = static_cast<std::uint8_t>(4 + random() % 12);
    for (std::size_t length : Lengths()) {
      SCOPED_TRACE(std::string(PathName(path.path)) + " table " + std::to_string(table) +
                   " length " + std::to_string(length));
      // One byte before the block for pair_steps.
      Bytes bytes(length + 1);
      for (auto& b : bytes) b = static_cast<std::uint8_t>(1 + random() % 64);
      const std::uint8_t* block = bytes.data() + 1;
      const std::uint8_t previous = bytes[0];

      const Bytes expected = ExpandByDefinition(code_of_step, block, length, previous);
      // Two nibbles a sample is the worst case; the slack takes the whole vectors stored past the
      // last nibble. 0xEE is no nibble, so a byte counted but never written shows.
      Bytes nibbles(2 * length + kNibbleSlack, 0xEE);
      const std::size_t n =
          path.expand_codes(code_of_step.data(), block, length, previous, nibbles.data());
      // Fatal, because a wrong n could put the iterators below past the end of the buffer.
      ASSERT_EQ(n, expected.size());
      EXPECT_EQ(Bytes(nibbles.begin(), nibbles.begin() + static_cast<std::ptrdiff_t>(n)), expected);

      Bytes paired(length, 0);
      path.pair_nibbles(expected.data(), expected.size() / 2, paired.data());
      // The earlier nibble is the low one: 5 then 12 give 197. An odd last nibble is left out.
      for (std::size_t j = 0; j < expected.size() / 2; ++j)
        ASSERT_EQ(paired[j], expected[2 * j] | expected[2 * j + 1] << 4) << j;

      std::vector<std::uint16_t> indexes(length / 2 + 1);
      path.pair_steps(block, length / 2, indexes.data());
      for (std::size_t j = 0; j < length / 2; ++j) {
        const std::uint8_t* pair = block + 2 * j;
        const int first = (pair[0] - pair[-1]) & 63;
        const int second = (pair[1] - pair[0]) & 63;
        // The first step fills the low six bits: steps 3 and 2 give 3 + 128 = 131.
        ASSERT_EQ(indexes[j], first | second << 6) << j;
      }

      // The digest's blocks of any bytes against the plain form's, from
      // lanes that are not the digest's own start.
      Bytes any(length);
      for (auto& b : any) b = static_cast<std::uint8_t>(random());
      DigestLanes lanes, plain_lanes;
      for (std::size_t k = 0; k < kDigestLanes; ++k)
        lanes[k] = plain_lanes[k] = std::uint64_t{random()} << 32 | random();
      // Only whole blocks count; a length below one block must leave the lanes as they were.
      path.digest_blocks(lanes, any.data(), length / kDigestBlock);
      PackPaths()[0].digest_blocks(plain_lanes, any.data(), length / kDigestBlock);
      for (std::size_t k = 0; k < kDigestLanes; ++k) ASSERT_EQ(lanes[k], plain_lanes[k]) << k;

      EXPECT_EQ(path.find_non_level(block, length), length);
      // 0 and 65 lie just outside the levels 1 to 64.
      for (std::uint8_t bad : {0, 65, 255}) {
        // Nothing to spoil, and the remainder by zero below would be undefined.
        if (length == 0) break;
        Bytes spoiled(block, block + length);
        const std::size_t at = random() % length;
        spoiled[at] = bad;
        EXPECT_EQ(path.find_non_level(spoiled.data(), length), at) << int(bad);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, PackPathTest,
                         testing::ValuesIn(PackPaths().begin(), PackPaths().end()),
                         [](const testing::TestParamInfo<PackPath>& info) {
                           // GoogleTest accepts only letters, digits and underscores here, and
                           // each name must be unique.
                           return std::string(PathName(info.param.path));
                         });

}  // namespace

}  // namespace vup
