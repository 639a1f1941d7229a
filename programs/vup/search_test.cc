// SPDX-License-Identifier: MIT
// Every search path this processor runs against the plain path: the same
// costs, predecessors and nibble counts over random runs of targets, at every
// tolerance, with tables that escape often and seldom. A path the processor
// lacks is reported as skipped.
#include "programs/vup/search.h"

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace vup::search {
void PrintTo(const SearchPath& path, std::ostream* os) { *os << PathName(path.path); }
}  // namespace vup::search

namespace {

using vup::search::Row;
using vup::search::SearchPath;
using vup::search::State;

class SearchPathTest : public testing::TestWithParam<SearchPath> {};

TEST_P(SearchPathTest, AgreesWithThePlainPath) {
  const SearchPath& path = GetParam();
  if (!PathRunsHere(path.path)) GTEST_SKIP() << PathName(path.path) << " does not run here";
  const SearchPath& plain = vup::search::SearchPaths().front();
  std::mt19937 random(17);
  for (unsigned tolerance = 1; tolerance <= 63; tolerance += tolerance < 16 ? 1 : 5) {
    for (int round = 0; round < 6; ++round) {
      SCOPED_TRACE(testing::Message() << "tolerance " << tolerance << " round " << round);
      std::uint8_t steps[kDeltaTableSize];
      for (auto& s : steps)  // small steps, or any
        s = static_cast<std::uint8_t>(round % 2 == 0 ? (random() % 7 + 61) % 64 : random() % 64);
      const std::size_t count = 1 + random() % 300;
      std::vector<std::uint8_t> targets(count);
      int value = static_cast<int>(random() % 64);
      for (auto& t : targets) {
        // Walks, jumps, and the edges 0 and 63 where the live values are cut.
        const unsigned kind = random() % 8;
        value = kind == 0   ? 0
                : kind == 1 ? 63
                : kind == 2 ? static_cast<int>(random() % 64)
                            : (value + static_cast<int>(random() % 9) - 4 + 64) % 64;
        t = static_cast<std::uint8_t>(value);
      }
      State a, b;
      const std::uint8_t start = static_cast<std::uint8_t>(random() % 64);
      vup::search::StartAt(a, start);
      vup::search::StartAt(b, start);
      std::vector<std::uint8_t> rows_a((count + 1) * vup::search::kValues, 0xEE);
      std::vector<std::uint8_t> rows_b = rows_a;
      // In two calls, so that a path's state carries over.
      const std::size_t half = count / 2;
      auto run = [&](const SearchPath& p, State& s, std::vector<std::uint8_t>& rows) {
        Row* r = reinterpret_cast<Row*>(rows.data());
        return p.search(s, steps, static_cast<std::uint8_t>(tolerance), targets.data(), half, r) +
               p.search(s, steps, static_cast<std::uint8_t>(tolerance), targets.data() + half,
                        count - half, r + half);
      };
      EXPECT_EQ(run(path, a, rows_a), run(plain, b, rows_b));
      ASSERT_EQ(a.live_low, b.live_low);
      ASSERT_EQ(a.live_high, b.live_high);
      for (unsigned v = 0; v < vup::search::kValues; ++v) {
        EXPECT_EQ(a.words[v], b.words[v]) << "value " << v;
        EXPECT_EQ(a.words[v + vup::search::kValues], b.words[v]) << "copy of value " << v;
      }
      for (std::size_t i = 0; i < count; ++i) {
        const int low = std::max(0, targets[i] - static_cast<int>(tolerance));
        const int high = std::min(63, targets[i] + static_cast<int>(tolerance));
        for (int v = low; v <= high; ++v)
          ASSERT_EQ(rows_a[i * vup::search::kValues + v], rows_b[i * vup::search::kValues + v])
              << "sample " << i << " value " << v;
      }
      EXPECT_EQ(vup::search::CheapestValue(a), vup::search::CheapestValue(b));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, SearchPathTest, testing::ValuesIn(vup::search::SearchPaths()),
                         [](const testing::TestParamInfo<SearchPath>& info) {
                           return std::string(PathName(info.param.path));
                         });

}  // namespace
