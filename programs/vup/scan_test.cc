// SPDX-License-Identifier: MIT
// The input digest: the same value however the bytes are cut into calls,
// and another one for every kind of change a file may go through under a
// run.
#include "programs/vup/scan.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vup {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint64_t DigestInCuts(const Bytes& bytes, const std::vector<std::size_t>& cuts) {
  InputDigest digest;
  std::size_t at = 0;
  for (std::size_t cut : cuts) {
    const std::size_t length = std::min(cut, bytes.size() - at);
    digest.Add(bytes.data() + at, length);
    at += length;
  }
  digest.Add(bytes.data() + at, bytes.size() - at);
  EXPECT_EQ(digest.size(), bytes.size());
  return digest.Value();
}

std::uint64_t Digest(const Bytes& bytes) { return DigestInCuts(bytes, {}); }

Bytes RandomBytes(std::size_t length, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(length);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

TEST(InputDigest, TheSameHoweverTheBytesAreCut) {
  // Pass 1's cutting (the first byte alone, then blocks) and others that
  // start and end blocks, stripes and words anywhere.
  const std::vector<std::vector<std::size_t>> cuttings = {
      {1, 8192, 8192}, {8192, 8192},       {1023, 1, 1025, 63, 65},
      {7, 7, 7, 7, 7}, {0, 0, 3000, 0, 1}, {kDigestBlock, kDigestStripe, 1},
  };
  for (std::size_t length : {0u, 1u, 63u, 64u, 65u, 1023u, 1024u, 1025u, 20000u}) {
    const Bytes bytes = RandomBytes(length, static_cast<unsigned>(length));
    const std::uint64_t whole = Digest(bytes);
    for (const auto& cuts : cuttings) EXPECT_EQ(DigestInCuts(bytes, cuts), whole) << length;
    // Value may be asked for between Adds.
    InputDigest digest;
    digest.Add(bytes.data(), length / 2);
    static_cast<void>(digest.Value());
    digest.Add(bytes.data() + length / 2, length - length / 2);
    EXPECT_EQ(digest.Value(), whole) << length;
  }
}

TEST(InputDigest, EveryChangeChangesTheValue) {
  struct Row {
    std::string name;
    std::function<void(Bytes&)> change;
  };
  const std::size_t length = 40000;  // 39 whole blocks and a part
  const Row rows[] = {
      {"first byte", [](Bytes& b) { b[0] ^= 1; }},
      {"last byte", [](Bytes& b) { b.back() ^= 0x80; }},
      {"a byte in the last part block", [](Bytes& b) { b[39950] += 1; }},
      {"a word's high half", [](Bytes& b) { b[8 * 100 + 5] ^= 0x10; }},
      {"shortened by one", [](Bytes& b) { b.pop_back(); }},
      {"cut to a whole block", [](Bytes& b) { b.resize(39 * kDigestBlock); }},
      {"grown by a zero", [](Bytes& b) { b.push_back(0); }},
      {"grown by a stripe of zeros", [](Bytes& b) { b.resize(b.size() + kDigestStripe); }},
      {"two words of a stripe traded",
       [](Bytes& b) { std::swap_ranges(b.begin(), b.begin() + 8, b.begin() + 8); }},
      {"two stripes of a block traded",
       [](Bytes& b) { std::swap_ranges(b.begin(), b.begin() + 64, b.begin() + 128); }},
      {"two blocks traded",
       [](Bytes& b) { std::swap_ranges(b.begin(), b.begin() + 1024, b.begin() + 2048); }},
      {"a byte moved one place on", [](Bytes& b) { std::swap(b[5000], b[5001]); }},
  };
  Bytes original = RandomBytes(length, 7);
  original[5000] = 1;  // so that the bytes moved differ
  original[5001] = 2;
  const std::uint64_t before = Digest(original);
  for (const Row& row : rows) {
    Bytes changed = original;
    row.change(changed);
    EXPECT_NE(Digest(changed), before) << row.name;
  }
  // A file of zeros and one of the same length with a 1 anywhere in it.
  const Bytes zeros(3000, 0);
  const std::uint64_t of_zeros = Digest(zeros);
  for (std::size_t at = 0; at < zeros.size(); ++at) {
    Bytes one = zeros;
    one[at] = 1;
    ASSERT_NE(Digest(one), of_zeros) << at;
  }
}

}  // namespace
}  // namespace vup
