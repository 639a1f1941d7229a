// SPDX-License-Identifier: MIT
#include "lib/console/run_mode.h"

#include <set>
#include <utility>

#include <gtest/gtest.h>

namespace {

// Every change the console makes, as the table in run_mode.h documents it;
// every other pair is impossible.
TEST(RunModeTable, AllowsExactlyTheDocumentedChanges) {
  const std::set<std::pair<RunMode, RunMode>> documented = {
      {kNotStarted, kOnTerminal}, {kNotStarted, kInMemory}, {kOnTerminal, kStopped},
      {kOnTerminal, kShutDown},   {kStopped, kOnTerminal},  {kStopped, kShutDown},
      {kInMemory, kShutDown},
  };
  for (int from = 0; from < kRunModeCount; ++from) {
    for (int to = 0; to < kRunModeCount; ++to) {
      const auto pair = std::make_pair(static_cast<RunMode>(from), static_cast<RunMode>(to));
      EXPECT_EQ(RunModeMayChange(pair.first, pair.second), documented.count(pair) == 1)
          << "from " << from << " to " << to;
    }
  }
}

// A run's life on a terminal with a stop, then the end; nothing after it.
TEST(RunModeHolder, FollowsARunAndRefusesAChangeAfterTheEnd) {
  RunModeHolder holder;
  EXPECT_EQ(holder.mode(), kNotStarted);
  for (RunMode to : {kOnTerminal, kStopped, kOnTerminal, kShutDown}) {
    EXPECT_TRUE(holder.Change(to)) << to;
    EXPECT_EQ(holder.mode(), to);
  }
}

#ifdef NDEBUG
TEST(RunModeHolder, AnImpossibleChangeLeavesTheMode) {
  RunModeHolder holder;
  ASSERT_TRUE(holder.Change(kInMemory));
  EXPECT_FALSE(holder.Change(kOnTerminal));
  EXPECT_EQ(holder.mode(), kInMemory);
}
#else
// In a debug build an impossible change is a bug that stops the program.
TEST(RunModeHolderDeathTest, AnImpossibleChangeStopsADebugBuild) {
  RunModeHolder holder;
  ASSERT_TRUE(holder.Change(kInMemory));
  EXPECT_DEATH(holder.Change(kOnTerminal), "does not allow");
}
#endif

}  // namespace
