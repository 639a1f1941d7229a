// SPDX-License-Identifier: MIT
#include "lib/dispatch/dispatch.h"

#include <gtest/gtest.h>

#include <array>
#include <iostream>
#include <set>
#include <string>

#include "lib/dispatch/path_cap.h"

namespace {

constexpr std::array kLevels = {VectorPath::kPlain, VectorPath::kAvx2, VectorPath::kAvx512Vbmi,
                                VectorPath::kAvx512Vbmi2};

struct FakeEntry {
  VectorPath path;
  int id;
};

TEST(DispatchTest, EveryLevelHasItsOwnName) {
  std::set<std::string> names;
  for (VectorPath level : kLevels) names.insert(PathName(level));
  EXPECT_EQ(names.size(), kLevels.size());
  EXPECT_EQ(std::string(PathName(VectorPath::kPlain)), "plain");
}

// A processor that runs a level runs every level before it, and the plain
// level everywhere.
TEST(DispatchTest, LevelsThatRunHereArePrefix) {
  EXPECT_TRUE(PathRunsHere(VectorPath::kPlain));
  bool later_runs = true;
  for (VectorPath level : kLevels) {
    std::cout << "  " << PathName(level) << (PathRunsHere(level) ? ": runs here\n" : ": not run\n");
    if (!later_runs) {
      EXPECT_FALSE(PathRunsHere(level)) << PathName(level);
    }
    later_runs = PathRunsHere(level);
  }
#ifndef __x86_64__
  for (VectorPath level : kLevels)
    if (level != VectorPath::kPlain) {
      EXPECT_FALSE(PathRunsHere(level)) << PathName(level);
    }
#endif
}

// The levels read from what the C library keeps are those the compiler's
// own checks, which ask the processor, find.
TEST(DispatchTest, LevelsAreWhatTheProcessorSays) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  __builtin_cpu_init();
  const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
  const bool vbmi = avx2 && __builtin_cpu_supports("avx512f") &&
                    __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
                    __builtin_cpu_supports("avx512vbmi");
  const bool vbmi2 =
      vbmi && __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2");
  EXPECT_EQ(PathRunsHere(VectorPath::kAvx2), avx2);
  EXPECT_EQ(PathRunsHere(VectorPath::kAvx512Vbmi), vbmi);
  EXPECT_EQ(PathRunsHere(VectorPath::kAvx512Vbmi2), vbmi2);
#else
  GTEST_SKIP() << "no x86-64 checks";
#endif
}

// The cap is process-wide, so one test walks it down from the widest.
TEST(DispatchTest, ChoosesTheWidestAllowedEntryUnderTheCap) {
  // A table may leave levels out; the widest level here that it has wins.
  constexpr FakeEntry kTable[] = {
      {VectorPath::kPlain, 0}, {VectorPath::kAvx2, 1}, {VectorPath::kAvx512Vbmi2, 3}};
  auto widest_here = [&](VectorPath cap) {
    int id = 0;
    for (const FakeEntry& e : kTable)
      if (e.path <= cap && PathRunsHere(e.path)) id = e.id;
    return id;
  };
  for (auto it = kLevels.rbegin(); it != kLevels.rend(); ++it) {
    CapVectorPath(*it);
    SCOPED_TRACE(PathName(*it));
    EXPECT_EQ(ChoosePath<FakeEntry>(kTable).id, widest_here(*it));
    for (VectorPath level : kLevels)
      EXPECT_EQ(PathAllowed(level), level <= *it && PathRunsHere(level)) << PathName(level);
  }
  EXPECT_EQ(ChoosePath<FakeEntry>(kTable).id, 0);
  // A table whose only entry cannot run still gives its first.
  constexpr FakeEntry kWideOnly[] = {{VectorPath::kAvx512Vbmi2, 7}};
  EXPECT_EQ(ChoosePath<FakeEntry>(kWideOnly).id, 7);
  CapVectorPath(VectorPath::kAvx512Vbmi2);
}

}  // namespace
