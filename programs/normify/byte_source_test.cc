// SPDX-License-Identifier: MIT
#include "programs/normify/byte_source.h"

#include <cstdio>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace normify {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Exercises the block logic of ByteSource through MemorySource, whose fetches cannot fail. The
// first test makes one source carry its position through reads and seeks, so the order of its
// steps matters; the second starts each case with a new source and tries offsets at the limits of
// int64_t.
TEST(Source, ReadsAndSeeksAcrossBlocks) {
  // Three full blocks and a short one of 100 bytes, 24676 in all.
  Bytes bytes(3 * kSourceBlock + 100);
  // Neighbouring bytes differ, and the pattern repeats only after 256, so data shifted by less
  // than that shows up in the comparison.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  MemorySource source(bytes);
  EXPECT_EQ(source.Size(), static_cast<std::int64_t>(bytes.size()));
  Bytes got(bytes.size() + 10);
  // Pieces that straddle the blocks, then past the end.
  std::size_t at = 0;
  // The pieces end at 5, 8005, 8305, 17305 and 24305: the third crosses the boundary at 8192 and
  // the fourth the one at 16384.
  for (std::int64_t piece : {5, 8000, 300, 9000, 7000}) {
    const std::int64_t n = source.Read(got.data() + at, piece);
    ASSERT_EQ(n, piece);
    at += static_cast<std::size_t>(n);
  }
  // 371 bytes are left, running from the third block into the short last one.
  EXPECT_EQ(source.Read(got.data() + at, 1000), static_cast<std::int64_t>(bytes.size() - at));
  EXPECT_EQ(source.Read(got.data(), 10), 0);
  got.resize(bytes.size());
  EXPECT_EQ(got, bytes);
  EXPECT_EQ(source.Seek(-10, SEEK_END), static_cast<std::int64_t>(bytes.size() - 10));
  // Counts from where the previous seek ended, 10 before the end, and so lands 6 before it.
  EXPECT_EQ(source.Seek(4, SEEK_CUR), static_cast<std::int64_t>(bytes.size() - 6));
  EXPECT_EQ(source.Seek(-1, SEEK_SET), -1);
  EXPECT_EQ(source.Seek(kSourceBlock - 1, SEEK_SET), static_cast<std::int64_t>(kSourceBlock - 1));
  std::uint8_t two[2];
  // One byte comes from each side of the first boundary, so this small read needs two fetches.
  ASSERT_EQ(source.Read(two, 2), 2);
  EXPECT_EQ(two[0], bytes[kSourceBlock - 1]);
  EXPECT_EQ(two[1], bytes[kSourceBlock]);
  EXPECT_FALSE(source.failed());
}

TEST(Source, SeeksThatWouldPassTheLargestPositionAreRefused) {
  constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
  const Bytes bytes(100, 7);
  struct Case {
    const char* name;
    std::int64_t first;  // a SEEK_SET before the seek tried
    std::int64_t offset;
    int whence;
    std::int64_t want;
  };
  const Case cases[] = {
      {"to the largest position", 0, kMost, SEEK_SET, kMost},
      {"one past the largest position", kMost, 1, SEEK_CUR, -1},
      {"the largest offset from a position", 10, kMost, SEEK_CUR, -1},
      {"the largest offset from the end", 0, kMost, SEEK_END, -1},
      {"the largest offset less the size from the end", 0, kMost - 100, SEEK_END, kMost},
      {"before the start from the largest position", kMost,
       std::numeric_limits<std::int64_t>::min(), SEEK_CUR, -1},
      {"the smallest offset from the start", 0, std::numeric_limits<std::int64_t>::min(), SEEK_SET,
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new source per case, so no position or held block carries over from the case before.
    MemorySource source(bytes);
    ASSERT_EQ(source.Seek(c.first, SEEK_SET), c.first);
    EXPECT_EQ(source.Seek(c.offset, c.whence), c.want);
    std::uint8_t byte = 0;
    // Far past the end reads nothing, and a refused seek leaves the position.
    EXPECT_EQ(source.Read(&byte, 1), c.want < 0 && c.first < 100 ? 1 : 0);
  }
}

}  // namespace
}  // namespace normify
