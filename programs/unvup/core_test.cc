// SPDX-License-Identifier: MIT
#include "programs/unvup/core.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/testlib/vup_image.h"
#include "tests/testlib/vup_writer.h"

namespace unvup {

namespace {

using Bytes = std::vector<std::uint8_t>;

// The output leaves in chunks of exactly kOutputChunkSize bytes and one rest;
// together, behind the first sample, they are the file's whole decoding.
TEST(Expander, ChunksAndRestAreTheWholeDecoding) {
  std::mt19937 random(11);
  Bytes noise(3 * kInputBlockSize + 5);
  for (auto& b : noise) b = static_cast<std::uint8_t>(random());
  // Enough output to fill the buffer many times over, with a part of a chunk
  // waiting each time it is moved back to the front.
  Bytes long_noise(40 * kInputBlockSize + 5);
  for (auto& b : long_noise) b = static_cast<std::uint8_t>(random());
  struct Case {
    std::string name;
    Bytes codes;
  };
  const Case cases[] = {
      {"no codes", {}},
      {"one delta pair", {0x44}},
      // 8192 bytes of two deltas each: exactly one chunk, nothing left.
      {"one full chunk", Bytes(kInputBlockSize, 0x44)},
      {"a chunk and one more byte", Bytes(kInputBlockSize + 1, 0x44)},
      {"escapes only, half a chunk a block", Bytes(4 * kInputBlockSize, 0x51)},
      {"random codes", noise},
      {"random codes through many refills of the buffer", long_noise},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes whole = VupHeader(kSmallSteps, 2);
    whole.insert(whole.end(), c.codes.begin(), c.codes.end());
    const Bytes want = *DecodeVupImage(whole.data(), whole.size());

    std::uint8_t table[kDeltaTableSize];
    for (std::size_t k = 0; k < kDeltaTableSize; ++k) table[k] = whole[k];
    Expander expander(table, FirstSampleValue(whole[kVupHeaderSize - 1]));
    Bytes got = {want[0]};  // the first sample is the caller's
    std::size_t chunks = 0;
    for (std::size_t at = 0; at < c.codes.size(); at += kInputBlockSize) {
      const std::size_t length = std::min(kInputBlockSize, c.codes.size() - at);
      const auto chunk = expander.Decode(c.codes.data() + at, length);
      if (chunk.empty()) continue;
      EXPECT_EQ(chunk.size(), kOutputChunkSize);
      got.insert(got.end(), chunk.begin(), chunk.end());
      ++chunks;
    }
    const auto rest = expander.Rest();
    EXPECT_LT(rest.size(), kOutputChunkSize);
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(got, want);
    EXPECT_EQ(chunks, (want.size() - 1) / kOutputChunkSize);
  }
}

}  // namespace

}  // namespace unvup
