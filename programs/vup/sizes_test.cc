// SPDX-License-Identifier: MIT
// The packer's sizes against exact packing and against the tolerance, on
// the project's signals: slow (seconds, more under the sanitizers).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "programs/vup/encoder.h"
#include "programs/vup/scan.h"
#include "programs/vup/table.h"
#include "tests/testlib/level_signals.h"
#include "tests/testlib/packed_image.h"
#include "tests/testlib/vup_image.h"

namespace vup {

namespace {

using namespace signals;

// The speech example, as exact packing stored it.
Bytes SpeechExample() {
  const std::string path = std::string(PROJECT_SOURCE_DIR) + "/examples/speech.vup";
  FILE* f = std::fopen(path.c_str(), "rb");
  EXPECT_NE(f, nullptr) << path;
  Bytes file;
  if (f != nullptr) {
    for (int c; (c = std::fgetc(f)) != EOF;) file.push_back(static_cast<std::uint8_t>(c));
    std::fclose(f);
  }
  return DecodeVupImage(file.data(), file.size()).value_or(Bytes{1});
}

// A tolerance is never larger than exact packing, and a wider one never
// larger than a narrower: on the speech example, sines of several periods,
// noise, walks, and inputs whose blocks are unlike each other.
TEST(PackerSizes, NeverAboveExactNorRisingWithTheTolerance) {
  struct Signal {
    std::string name;
    Bytes levels;
    std::uint8_t widest;  // the tolerances 1 to widest
  };
  const Bytes speech = SpeechExample();
  const Bytes tone = Sine(8192, 2.3);
  const std::vector<Signal> signals = {
      {"Speech", speech, 8},
      {"SinePeriod3.17", Sine(8000, 3.17), 4},
      {"SinePeriod5.3", Sine(8000, 5.3), 4},
      {"SinePeriod37.3", Sine(8000, 37.3, 0.5), 4},
      {"Noise", Random(8000, 21, 63), 4},
      {"Walk", Random(8000, 22, 6), 4},
      {"NoisyWalk", NoisyWalk(8000, 23), 4},
      // Past the table sample's size, so that the sample is not the input.
      {"BigStepsEverySeventhBlock", EveryNthBlock(48, 7, Random(8192, 24, 40), MidSteps(8192, 25)),
       2},
      {"ToneEveryEighthBlock", EveryNthBlock(48, 8, tone, Random(8192, 26, 3)), 2},
      {"SampleUnlikeTheRest", SampleUnlikeTheRest(), 1},
  };
  for (const Signal& s : signals) {
    const std::uint64_t exact = PackImage(s.levels, 0)->file.size();
    std::uint64_t previous = exact;
    for (std::uint8_t t = 1; t <= s.widest; ++t) {
      SCOPED_TRACE(s.name + " tolerance " + std::to_string(t));
      const auto image = PackImage(s.levels, t);
      ASSERT_TRUE(image.has_value());
      EXPECT_EQ(VupFileSize(image->exact_nibbles), exact);
      EXPECT_LE(image->file.size(), previous);
      previous = image->file.size();
    }
  }
}

// The first table's trial writes its codes as VUP runs it: the file is the
// one pass 2 would write, whether the trial's codes stand (the table wins on
// the whole input), or pass 2 packs again (a table that loses to exact
// packing, or one whose sample misled it, so that the input's own steps
// are tried too and win).
TEST(PackerTrial, TheTrialWritesPass2sFile) {
  struct Case {
    std::string name;
    Bytes levels;
    std::uint8_t tolerance;
    bool packed_in_trial;
  };
  const Case cases[] = {
      {"Speech", SpeechExample(), 2, true},
      {"Noise", Random(8000, 21, 63), 3, true},
      {"Sine", Sine(20000, 5.1), 1, true},
      {"NoisyWalk", NoisyWalk(8000, 23), 1, true},
      // Misled by its sample: the input's own steps are tried, and stand.
      {"SampleUnlikeTheRest", SampleUnlikeTheRest(), 1, true},
      // Misled too, and the input's own steps win: pass 2 packs again.
      {"SineEveryThirdBlock", SineEveryThirdBlock(), 2, false},
      // The tuned table's codes take a byte more than its count, which the
      // input's own steps reach: the table chosen on the codes must be the
      // one chosen on the count, and that table's trial codes then stand.
      {"CutsDecideTheTable", CutsDecideTheTable(), 1, true},
  };
  for (const Case& c : cases) {
    for (std::size_t block : {kPackBlockSize, kReadSize, std::size_t{1000}}) {
      SCOPED_TRACE(c.name + " in blocks of " + std::to_string(block));
      const auto plain = PackImage(c.levels, c.tolerance, block);
      const auto in_trial = PackImage(c.levels, c.tolerance, block, std::nullopt, true);
      ASSERT_TRUE(plain.has_value() && in_trial.has_value());
      EXPECT_EQ(in_trial->packed_in_trial, c.packed_in_trial);
      EXPECT_EQ(in_trial->file, plain->file);
      EXPECT_EQ(in_trial->stats.nibbles, plain->stats.nibbles);
      EXPECT_EQ(in_trial->stats.squared_error, plain->stats.squared_error);
      EXPECT_EQ(in_trial->stats.largest_error, plain->stats.largest_error);
    }
  }
}

// The table chosen at N is carried into N + 1, where it stays unless
// another is smaller: sizes never rise from N = 0 to 63, on short walks,
// sines and random levels, and on two longer random inputs up to N = 8
// where tables tuned afresh at every N rise by a byte (at 3 -> 4 and
// 4 -> 5), each tolerance tuning every level below it.
TEST(PackerSizes, NeverRisingFromAnyToleranceToTheNext) {
  struct Case {
    std::string name;
    Bytes levels;
    unsigned widest = 63;
  };
  const Case cases[] = {
      {"Walk", Random(90, 61, 3)},
      {"WideWalk", Random(120, 62, 9)},
      {"NoisyWalk", NoisyWalk(100, 63)},
      {"Sine2.3", Sine(80, 2.3)},
      {"Sine5.1", Sine(100, 5.1)},
      {"Sine9.6", Sine(120, 9.6, 0.4)},
      {"Random", Random(60, 64, 63)},
      {"RandomLonger", Random(110, 65, 40)},
      {"MidSteps", MidSteps(100, 66)},
      {"Random20", Random(20, 67, 63)},
      {"Random3000", Random(3000, 5, 63), 8},
      {"Random3000Narrower", Random(3000, 2, 12), 8},
  };
  for (const Case& c : cases) {
    std::uint64_t previous = PackImage(c.levels, 0)->file.size();
    for (unsigned t = 1; t <= c.widest; ++t) {
      SCOPED_TRACE(c.name + " tolerance " + std::to_string(t));
      const auto image = PackImage(c.levels, static_cast<std::uint8_t>(t));
      ASSERT_TRUE(image.has_value());
      EXPECT_LE(image->file.size(), previous);
      previous = image->file.size();
    }
  }
}

// Full-range sines whose tables, swapped entry by entry, stop short of the
// size of one nibble per sample at N = 1 (by 2 to 6 %), where the annealing
// reaches it.
TEST(PackerSizes, SinesReachOneNibbleASampleAtOneLevel) {
  for (double period : {6.6, 9.6, 11.1}) {
    SCOPED_TRACE("period " + std::to_string(period));
    const Bytes sine = Sine(20000, period);
    const auto image = PackImage(sine, 1);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->file.size(), VupFileSize(sine.size() - 1));
  }
}

// Many tables reach one nibble per sample on the speech from N = 3 on, among
// them the one tuned at N - 1 whose steps are spread evenly over that
// tolerance, which leaves each sample nearly a single level and so an error
// spread over the whole tolerance: the table chosen is one of smaller error.
TEST(PackerSizes, AtOneNibbleASampleTheTableOfSmallerErrorWins) {
  const Bytes speech = SpeechExample();
  static LevelScan scan;
  scan.Start(speech[0]);
  scan.Scan(speech.data() + 1, speech.size() - 1);
  for (std::uint8_t t : {3}) {
    SCOPED_TRACE(testing::Message() << "tolerance " << int{t});
    const auto chosen = PackImage(speech, t);
    const auto spread = PackImage(speech, t, kPackBlockSize, CoveringSteps(scan.steps(), t - 1u));
    ASSERT_TRUE(chosen.has_value() && spread.has_value());
    EXPECT_EQ(chosen->stats.nibbles, speech.size() - 1);
    EXPECT_EQ(spread->stats.nibbles, speech.size() - 1);
    EXPECT_LT(2 * chosen->stats.squared_error, spread->stats.squared_error);
  }
}

// Between a table that packs within the tolerance and exact packing, a tie
// in bytes goes to the exact file: the same size with an error bought
// nothing. A walk with a few jumps, found where another table ties with
// exact packing at tolerances 1 to 3, and short inputs of other shapes.
TEST(PackerSizes, ATieInSizeGoesToTheExactFile) {
  const Bytes walk = {43, 44, 44, 61, 60, 48, 48, 48, 49, 48, 49, 50, 51, 51, 51, 50, 50, 49, 48,
                      49, 48, 49, 50, 51, 51, 52, 52, 52, 52, 51, 52, 53, 53, 53, 54, 54, 53, 54,
                      53, 52, 53, 53, 52, 49, 48, 49, 48, 47, 47, 46, 46, 45, 45, 45, 46, 46, 47,
                      48, 49, 48, 49, 48, 49, 49, 48, 48, 47, 47, 48, 48, 49, 48, 34, 35, 36, 36,
                      35, 36, 35, 35, 36, 36, 36, 36, 36, 51, 50, 49, 48, 64, 64, 63, 64, 64, 64,
                      63, 63, 63, 63, 63, 62, 61, 62, 61, 61, 62, 58, 60, 60, 60, 61, 61, 60, 59,
                      58, 57, 57, 57, 58, 57, 56, 57, 56, 57, 56, 57, 58, 59, 59, 41, 42, 42, 41,
                      40, 41, 42, 41, 41, 42, 42, 41, 42, 42, 41, 40, 39, 33, 32};
  std::vector<std::pair<std::string, Bytes>> inputs = {{"walk with jumps", walk}};
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    const std::size_t length = 40 + (seed * 37) % 300;
    inputs.push_back({"random " + std::to_string(seed), Random(length, seed, 4 + seed % 29)});
    inputs.push_back({"sine " + std::to_string(seed), Sine(length, 2.1 + (seed % 17) * 0.6)});
  }
  int ties = 0;
  for (const auto& [name, levels] : inputs) {
    const auto exact = PackImage(levels, 0);
    ASSERT_TRUE(exact.has_value());
    for (std::uint8_t t = 1; t <= 3; ++t) {
      SCOPED_TRACE(name + " tolerance " + std::to_string(t));
      const auto packed = PackImage(levels, t);
      ASSERT_TRUE(packed.has_value());
      if (packed->file.size() != exact->file.size()) continue;
      ++ties;
      // The exact table's codes; the header's mark of the tolerance asked
      // for is the only difference.
      EXPECT_EQ(packed->stats.largest_error, 0u);
      EXPECT_TRUE(packed->steps == exact->steps);
      EXPECT_TRUE(std::equal(packed->file.begin() + kVupHeaderSize, packed->file.end(),
                             exact->file.begin() + kVupHeaderSize));
    }
  }
  EXPECT_GE(ties, 3);
}

// Random levels over the whole range on which one annealing of the table
// ends a nibble short of the smallest file an independent search finds,
// and a byte on such a file is 2 %: the second annealing of inputs up to
// 64 levels reaches it.
TEST(PackerSizes, TheLongestShortInputsReachTheSmallestFile) {
  struct Row {
    std::size_t length;
    std::uint32_t seed;
    std::uint8_t tolerance;
    std::size_t smallest;
  };
  const Row rows[] = {{52, 52006, 1, 44}, {53, 53006, 1, 45}, {63, 63000, 2, 48}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.length) + " levels at tolerance " +
                 std::to_string(row.tolerance));
    const auto packed = PackImage(Random(row.length, row.seed, 63), row.tolerance);
    ASSERT_TRUE(packed.has_value());
    EXPECT_EQ(packed->file.size(), row.smallest);
  }
}

}  // namespace

}  // namespace vup
