// SPDX-License-Identifier: MIT
#include "programs/vup/packer.h"
#include "programs/vup/options.h"
#include "programs/vup/scan.h"
#include "programs/vup/table.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/testlib/level_signals.h"
#include "tests/testlib/packed_image.h"
#include "tests/testlib/vup_image.h"
#include "tests/testlib/vup_writer.h"

namespace vup {

namespace {

using signals::Bytes;
using signals::NoisyWalk;
using signals::Random;
using signals::Sine;

struct Input {
  std::string name;
  Bytes bytes;
};

// Levels, the first byte included, to pack at a tolerance.
struct NamedLevels {
  std::string name;
  Bytes levels;
  std::uint8_t tolerance;
};

// Every step modulo 64 from every level once: level l, then l + s wrapped
// into 1..64, for all s; so 64 -> 1 and 1 -> 64 are among them.
Bytes EveryStep() {
  Bytes b = {1};
  for (int s = 0; s < 64; ++s)
    for (int l = 0; l < 64; ++l) {
      b.push_back(static_cast<std::uint8_t>(l + 1));
      b.push_back(static_cast<std::uint8_t>((l + s) % 64 + 1));
    }
  return b;
}

std::vector<Input> Inputs() {
  Bytes wraps = {64};
  for (int i = 0; i < 40; ++i) wraps.push_back(i % 2 == 0 ? 1 : 64);
  Bytes ramp = {0};
  for (int i = 0; i < 300; ++i) ramp.push_back(static_cast<std::uint8_t>(i % 64 + 1));
  Bytes wide = Random(5000, 7, 63);  // many escapes
  return {
      {"OneByte", {33}},
      {"OneByteZero", {0}},
      {"OneByteFF", {255}},
      {"TwoBytes", {1, 64}},
      {"TwoBytesFirst200", {200, 9}},
      {"Wraps64To1", wraps},
      {"Ramp", ramp},
      // Sixteen distinct steps: four escapes (even) or with one sample more,
      // five (odd), so both counts of nibbles occur.
      {"EvenCodes", {10, 11, 13, 16, 20, 25, 31, 38, 46, 55, 1, 12, 24, 37, 51, 2, 18}},
      {"OddCodes", {10, 11, 13, 16, 20, 25, 31, 38, 46, 55, 1, 12, 24, 37, 51, 2, 18, 35}},
      {"EveryStep", EveryStep()},
      {"Speechlike", Random(12000, 1, 3)},
      {"Wide", wide},
      {"CrossesBlocks", Random(2 * kPackBlockSize + 5, 3, 5)},
  };
}

Bytes Decode(const Bytes& file) {
  auto decoded = DecodeVupImage(file.data(), file.size());
  EXPECT_TRUE(decoded.has_value());
  return decoded.value_or(Bytes{});
}

// The plain encoder of vup/writer, which takes a delta code wherever one
// reaches, gives the size any table costs.
std::size_t PlainSize(const VupSteps& steps, const Bytes& input) {
  Bytes levels = input;
  levels[0] = static_cast<std::uint8_t>(FirstValueOf(input[0]) + 1);
  return PackLevels(steps, levels).size();
}

TEST(PackerRoundTrip, ExactAndWithinTolerance) {
  // The encoder is fed in blocks of other sizes than pass 1's as well (one
  // level at a time only where that is quick).
  for (const Input& in : Inputs()) {
    std::vector<std::size_t> blocks = {kPackBlockSize, 777};
    if (in.bytes.size() < 1000) blocks.push_back(1);
    // The table search costs the same at every tolerance: every tolerance
    // on short inputs, one on the long ones, so that the sanitized build
    // stays quick.
    std::vector<std::uint8_t> tolerances = {0, 2};
    if (in.bytes.size() < 6000)
      for (std::uint8_t t : {1, 4, 63}) tolerances.push_back(t);
    std::size_t exact_size = 0;
    for (std::uint8_t t : tolerances) {
      // The table is chosen once; the other block sizes pack with it, and
      // give the same file: the codes depend on the levels alone.
      std::optional<VupSteps> steps;
      Bytes first_file;
      for (std::size_t block : blocks) {
        SCOPED_TRACE(in.name + " tolerance " + std::to_string(t) + " block " +
                     std::to_string(block));
        auto image = PackImage(in.bytes, t, block, steps);
        ASSERT_TRUE(image.has_value());
        steps = image->steps;
        if (first_file.empty()) first_file = image->file;
        EXPECT_EQ(image->file, first_file);
        const Bytes out = Decode(image->file);
        ASSERT_EQ(out.size(), in.bytes.size());
        EXPECT_EQ(out[0], in.bytes[0]);
        // The statistics are those of the decoded samples.
        std::uint32_t largest = 0;
        std::uint64_t squared = 0;
        for (std::size_t i = 1; i < out.size(); ++i) {
          const auto miss = static_cast<std::uint32_t>(std::abs(out[i] - in.bytes[i]));
          largest = std::max(largest, miss);
          squared += miss * miss;
        }
        EXPECT_LE(largest, t);
        EXPECT_EQ(image->stats.largest_error, largest);
        EXPECT_EQ(image->stats.squared_error, squared);
        EXPECT_EQ(image->stats.samples, out.size() - 1);
        EXPECT_EQ(image->file.size(), VupFileSize(image->stats.nibbles));
        if (t == 0) {
          EXPECT_EQ(out, in.bytes);
          EXPECT_EQ(image->file.size(), PlainSize(image->steps, in.bytes));
          exact_size = image->file.size();
        }
        // The exact codes are one of the ways the search weighs, so a
        // tolerance never costs bytes.
        EXPECT_LE(image->file.size(), exact_size);
        EXPECT_EQ(
            std::equal(image->file.begin() + 12, image->file.begin() + 16, PackerMark(t).begin()),
            true);
      }
    }
  }
}

// Inputs whose steps come from a set of 13 to 16 residues: a table entry
// outside the set serves no sample, so every table is matched by one made of
// at most 12 of the set's residues, and all of those are tried.
TEST(PackerOptimality, NoTableGivesASmallerExactFile) {
  std::mt19937 random(11);
  for (int round = 0; round < 12; ++round) {
    const std::size_t distinct = 13 + round % 4;
    std::vector<std::uint8_t> residues(64);
    for (int r = 0; r < 64; ++r) residues[r] = static_cast<std::uint8_t>(r);
    std::shuffle(residues.begin(), residues.end(), random);
    residues.resize(distinct);
    Bytes input = {static_cast<std::uint8_t>(random())};
    int value = FirstValueOf(input[0]) & 63;
    for (int i = 0; i < 60; ++i) {
      // Skewed, so that the counts differ.
      const std::size_t pick = std::min<std::size_t>(random() % distinct, random() % distinct);
      value = (value + residues[pick]) & 63;
      input.push_back(static_cast<std::uint8_t>(value + 1));
    }
    const std::size_t packed = PackImage(input, 0)->file.size();
    std::size_t smallest = SIZE_MAX;
    for (std::uint32_t subset = 0; subset < (1u << distinct); ++subset) {
      if (std::popcount(subset) > 12) continue;
      VupSteps steps;
      std::size_t k = 0;
      for (std::size_t r = 0; r < distinct; ++r)
        if (subset >> r & 1) steps[k++] = static_cast<std::int8_t>(residues[r]);
      for (std::size_t r = distinct; k < steps.size(); ++r)
        steps[k++] = static_cast<std::int8_t>(residues[0]);  // serves nothing new
      smallest = std::min(smallest, PlainSize(steps, input));
    }
    EXPECT_EQ(packed, smallest) << "round " << round;
  }
}

// Every decoded sequence within the tolerance, for short inputs and a fixed
// table: none takes fewer nibbles than the search's.
TEST(PackerOptimality, SearchFindsTheFewestNibblesForItsTable) {
  struct Case {
    VupSteps steps;
    std::uint8_t tolerance;
  };
  const Case cases[] = {{kSmallSteps, 1},
                        {{0, 5, 9, 13, 17, 21, 25, 29, 33, 37, 41, 45}, 2},
                        {{0, 7, 14, 21, 28, 35, 42, 49, 56, 3, 10, 17}, 3}};
  std::mt19937 random(5);
  static PackEncoder encoder;
  Bytes out(64 + PackEncoder::kOutputSlack);
  for (const Case& c : cases) {
    for (int round = 0; round < 20; ++round) {
      const std::size_t n = 2 + random() % 4;
      Bytes levels(n);
      for (auto& l : levels) l = static_cast<std::uint8_t>(1 + random() % 64);
      const std::uint8_t first = static_cast<std::uint8_t>(random() % 64);
      encoder.Reset(c.steps, first, c.tolerance);
      encoder.Encode(levels.data(), n, out.data());
      encoder.Finish(out.data());
      // Exhaustive: every choice of decoded value per sample.
      const int width = 2 * c.tolerance + 1;
      std::uint64_t best_nibbles = UINT64_MAX;
      std::size_t combinations = 1;
      for (std::size_t i = 0; i < n; ++i) combinations *= width;
      for (std::size_t choice = 0; choice < combinations; ++choice) {
        std::size_t rest = choice;
        int from = first;
        std::uint64_t nibbles = 0;
        bool valid = true;
        for (std::size_t i = 0; i < n; ++i) {
          const int miss = static_cast<int>(rest % width) - c.tolerance;
          rest /= width;
          const int to = levels[i] - 1 + miss;
          if (to < 0 || to > 63) valid = false;
          bool delta = false;
          for (std::int8_t s : c.steps) delta |= ((from + s) & 63) == (to & 63);
          nibbles += delta ? 1 : 2;
          from = to;
        }
        if (!valid) continue;
        best_nibbles = std::min(best_nibbles, nibbles);
      }
      EXPECT_EQ(encoder.stats().nibbles, best_nibbles);
      EXPECT_LE(encoder.stats().largest_error, c.tolerance);
    }
  }
}

// Long inputs, whose ways are traced back over thousands of samples at a
// time: the codes written cost as many nibbles as the fewest the table
// allows, counted on their own; and a weighing, which writes no codes,
// tallies the decoded samples' steps and counts the codes' nibbles and
// errors.
TEST(PackerOptimality, TheWayWrittenIsTheSearchsCheapest) {
  const NamedLevels cases[] = {
      {"Speechlike1", Random(60000, 41, 3), 1},
      {"Speechlike2", Random(60000, 42, 4), 2},
      {"NoisyWalk4", NoisyWalk(60000, 43), 4},
      {"Noise8", Random(60000, 44, 40), 8},
  };
  static PackEncoder encoder;
  static Bytes out(kPackBlockSize + PackEncoder::kOutputSlack);
  for (const NamedLevels& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes& levels = c.levels;
    const std::uint8_t first = FirstValueOf(levels[0]);
    encoder.Reset(kSmallSteps, first, c.tolerance);
    const VupHeaderBytes header = MakeVupHeader(kSmallSteps, first, PackerMark(c.tolerance));
    Bytes file(header.begin(), header.end());
    for (std::size_t done = 1; done < levels.size(); done += kPackBlockSize) {
      const std::size_t bytes = encoder.Encode(
          levels.data() + done, std::min(kPackBlockSize, levels.size() - done), out.data());
      file.insert(file.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(bytes));
    }
    const std::size_t rest = encoder.Finish(out.data());
    file.insert(file.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(rest));
    const PackStats stats = encoder.stats();
    ASSERT_EQ(stats.forced, 0u);
    const Bytes decoded = Decode(file);
    ASSERT_EQ(decoded.size(), levels.size());
    StepCounts steps{};
    for (std::size_t i = 1; i < decoded.size(); ++i)
      steps[static_cast<std::uint8_t>(decoded[i] - decoded[i - 1]) & 63]++;
    EXPECT_EQ(stats.nibbles, encoder.CountNibbles(levels.data(), 1, levels.size(), 0));
    encoder.Reset(kSmallSteps, first, c.tolerance, true);
    std::size_t weighed = 0;
    for (std::size_t done = 1; done < levels.size(); done += kPackBlockSize)
      weighed += encoder.Encode(levels.data() + done,
                                std::min(kPackBlockSize, levels.size() - done), out.data());
    EXPECT_EQ(weighed + encoder.Finish(out.data()), 0u);
    EXPECT_EQ(encoder.stats().steps, steps);
    EXPECT_EQ(encoder.stats().nibbles, stats.nibbles);
    EXPECT_EQ(encoder.stats().samples, stats.samples);
    EXPECT_EQ(encoder.stats().squared_error, stats.squared_error);
    EXPECT_EQ(encoder.stats().largest_error, stats.largest_error);
  }
}

// A count with a bound is the count where it stays below the bound, and
// otherwise no lower than the bound: a weighing that stops early never
// turns a comparison. Bounds at, around and far below the count, on one
// run and on pieces, with few escapes and with many.
TEST(PackerCount, ACountCutShortReachesItsBound) {
  const NamedLevels cases[] = {
      {"FewEscapes", Random(9000, 51, 3), 2},
      {"ManyEscapes", Random(9000, 52, 63), 1},
      {"Walk", NoisyWalk(9000, 53), 3},
  };
  static PackEncoder encoder;
  for (const NamedLevels& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint8_t first = FirstValueOf(c.levels[0]);
    const std::uint8_t* levels = c.levels.data() + 1;
    const std::size_t length = c.levels.size() - 1;
    encoder.Reset(kSmallSteps, first, c.tolerance);
    encoder.Count(levels, length);
    const std::uint64_t whole = encoder.counted();
    constexpr std::size_t kPieces = 5, kPiece = 700, kSpacing = 1700;
    encoder.Reset(kSmallSteps, 0, c.tolerance);
    const std::uint64_t pieces = encoder.CountNibbles(levels, kPieces, kPiece, kSpacing);
    for (const std::uint64_t below : {std::uint64_t{0}, std::uint64_t{1}, whole / 2}) {
      for (const std::uint64_t bound : {whole - below, whole + 1 - below, whole + 1 + below}) {
        SCOPED_TRACE(testing::Message() << "bound " << bound);
        encoder.Reset(kSmallSteps, first, c.tolerance);
        const std::uint64_t counted = encoder.CountUpTo(levels, length, bound);
        if (whole < bound)
          EXPECT_EQ(counted, whole);
        else
          EXPECT_GE(counted, bound);
      }
      for (const std::uint64_t bound : {pieces - below, pieces + 1 - below, pieces + 1 + below}) {
        SCOPED_TRACE(testing::Message() << "pieces' bound " << bound);
        encoder.Reset(kSmallSteps, 0, c.tolerance);
        const std::uint64_t counted =
            encoder.CountNibbles(levels, kPieces, kPiece, kSpacing, bound);
        if (pieces < bound)
          EXPECT_EQ(counted, pieces);
        else
          EXPECT_GE(counted, bound);
      }
    }
  }
}

TEST(LevelScan, FirstOffendingByte) {
  struct Case {
    Bytes bytes;
    std::size_t expected;
  };
  Bytes long_block(200, 7);
  Bytes late = long_block;
  late[130] = 65;
  Bytes last = long_block;
  last.back() = 0;
  const Case cases[] = {
      {{1, 64, 32}, 3},  {{0}, 0},    {{65}, 0},   {{255}, 0}, {{5, 5, 200, 0}, 2},
      {long_block, 200}, {late, 130}, {last, 199}, {{}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(FindNonLevel(c.bytes.data(), c.bytes.size()), c.expected);
}

TEST(LevelScan, CountsStepsModulo64FromTheFirstByte) {
  LevelScan scan;
  scan.Start(0);  // value 255: level 64's value modulo 64
  const Bytes bytes = {1, 64, 64, 3, 90};
  EXPECT_EQ(scan.Scan(bytes.data(), bytes.size()), 4u);
  StepCounts expected{};
  expected[1] = 1;   // 63 -> 0
  expected[63] = 1;  // 0 -> 63
  expected[0] = 1;   // 63 -> 63
  expected[3] = 1;   // 63 -> 2
  EXPECT_EQ(scan.steps(), expected);
}

TEST(MostFrequentSteps, TopTwelveThenSmallSteps) {
  StepCounts counts{};
  counts[0] = 10;
  counts[63] = 9;
  counts[40] = 9;  // -24
  counts[5] = 1;
  const VupSteps steps = MostFrequentSteps(counts);
  const VupSteps expected = {0, -1, -24, 5, 1, 2, -2, 3, -3, 4, -4, -5};
  EXPECT_EQ(steps, expected);
}

// Each step widened by the width takes what no step before it covers, the
// most first, ties to the smaller step (the negative first); steps that
// cover nothing more fill the table from the smallest on.
TEST(CoveringSteps, EachTakesTheMostNotYetCovered) {
  StepCounts even;
  even.fill(1);
  StepCounts two{};
  two[10] = two[11] = two[12] = 5;  // one step at 11 covers all three
  two[40] = 7;                      // -24
  struct Case {
    const char* name;
    const StepCounts& counts;
    unsigned width;
    VupSteps expected;
  };
  const Case cases[] = {
      {"EvenByOne", even, 1, {0, -3, 3, -6, 6, -9, 9, -12, 12, -15, 15, -18}},
      {"EvenByTwo", even, 2, {0, -5, 5, -10, 10, -15, 15, -20, 20, -25, 25, -30}},
      {"TwoGroups", two, 1, {11, -23, 0, -1, 1, -2, 2, -3, 3, -4, 4, -5}},  // -23 covers -24
      {"WidthZeroIsTheMostFrequent", two, 0, {-24, 10, 11, 12, 0, -1, 1, -2, 2, -3, 3, -4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CoveringSteps(c.counts, c.width), c.expected);
  }
}

}  // namespace

namespace {

// A tuned table whose fewest nibbles, counted, come within the one nibble a
// cut may add of exact packing's size: the choice is weighed again with the
// codes themselves, which take no cut here, so the table wins by its byte.
TEST(PackerTrial, AChoiceTheCutsCouldTurnIsWeighedByTheCodes) {
  const Bytes input = {2, 4, 5, 6, 1, 1, 34, 17, 1, 5, 47, 1, 1, 1, 1, 33, 44, 21, 8};
  const auto image = PackImage(input, 27, 38);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->stats.forced, 0u);
  EXPECT_EQ(image->file.size() + 1, VupFileSize(image->exact_nibbles));
}

// Two ways that never meet: after the first value 30 the input holds the
// value 40; within a tolerance of 5, the table's +10 reaches 40 and its +5
// reaches 35, and each then stays with the step 0 (one nibble a sample),
// while no table step leads from one to the other. The search has to cut
// its window; the codes stay as short and the way kept is the exact one.
TEST(PackerSearchWindow, WaysThatNeverMeetAreCutAtTheWindow) {
  Bytes input(3 * PackEncoder::kSearchWindow + 100, 41);
  input[0] = 31;
  const VupSteps steps = {0, 5, 10, 20, 21, 22, 23, 24, 25, 26, 27, 28};
  auto image = PackImage(input, 5, kPackBlockSize, steps);
  ASSERT_TRUE(image.has_value());
  EXPECT_GT(image->stats.forced, 0u);
  EXPECT_EQ(image->stats.nibbles, input.size() - 1);
  EXPECT_EQ(Decode(image->file), input);
}

}  // namespace

namespace {

// A whole count is given again only for the levels it counted: not after a
// count cut short at its bound, nor once a new sample begins in the same
// place.
TEST(TableRefiner, AKeptCountIsOfTheSampleAsItIs) {
  static PackEncoder encoder;
  static TableRefiner refiner(encoder);
  Bytes levels = Random(5000, 61, 5);
  const Weighing on{levels.data(), levels.size(), 0, 1};
  auto fresh = [&] {
    encoder.Reset(kSmallSteps, 0, 1);
    encoder.Count(levels.data(), levels.size());
    return encoder.counted();
  };
  refiner.BeginSample();
  const std::uint64_t whole = fresh();
  EXPECT_GE(refiner.CountWith(kSmallSteps, on, whole / 2), whole / 2);
  EXPECT_EQ(refiner.CountWith(kSmallSteps, on), whole);
  EXPECT_EQ(refiner.CountWith(kSmallSteps, on), whole);
  const Bytes other = Random(5000, 62, 40);  // as many levels, in the same place
  std::copy(other.begin(), other.end(), levels.begin());
  refiner.BeginSample();
  EXPECT_EQ(refiner.CountWith(kSmallSteps, on), fresh());
}

// The refinement's table beats the most frequent steps on the sample it was
// tuned on, and is never worse there; with kicks it is never worse than
// without, and better on a periodic sound, where the swaps alone stop far
// from the best.
TEST(TableRefiner, NeverWorseThanTheMostFrequentStepsAndBetterOnANoisyWalk) {
  static PackEncoder encoder;
  static TableRefiner refiner(encoder);
  static Bytes out(kPackBlockSize + PackEncoder::kOutputSlack);
  auto nibbles = [](const VupSteps& steps, const Bytes& sample, std::uint8_t tolerance) {
    encoder.Reset(steps, 0, tolerance);
    for (std::size_t done = 0; done < sample.size(); done += kPackBlockSize)
      encoder.Encode(sample.data() + done, std::min(kPackBlockSize, sample.size() - done),
                     out.data());
    encoder.Finish(out.data());
    return encoder.stats().nibbles;
  };
  struct Case {
    std::string name;
    Bytes sample;
    std::uint8_t tolerance;
    bool better;         // strictly
    bool better_kicked;  // strictly, with kicks, than without
  };
  const Case cases[] = {
      {"NoisyWalk", NoisyWalk(20000, 31), 1, true, false},
      {"Speechlike", Random(20000, 32, 3), 2, false, false},
      {"Noise", Random(20000, 33, 63), 4, false, false},
      {"Sine", Sine(20000, 3.17), 1, false, true},
      {"SineWider", Sine(20000, 3.17), 2, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LevelScan scan;
    scan.Start(c.sample[0]);
    scan.Scan(c.sample.data() + 1, c.sample.size() - 1);
    const Bytes levels(c.sample.begin() + 1, c.sample.end());
    const VupSteps frequent = MostFrequentSteps(scan.steps());
    const Weighing on{levels.data(), levels.size(), 0, c.tolerance};
    const VupSteps refined =
        refiner.Refine(on, scan.steps(), nullptr, {TableRefiner::kSwapLevels, 0});
    const VupSteps kicked = refiner.Refine(
        on, scan.steps(), nullptr, {TableRefiner::kSwapLevels, TableRefiner::kAnnealTrials});
    const std::uint64_t before = nibbles(frequent, levels, c.tolerance);
    const std::uint64_t after = nibbles(refined, levels, c.tolerance);
    const std::uint64_t after_kicks = nibbles(kicked, levels, c.tolerance);
    EXPECT_LE(after, before);
    EXPECT_LE(after_kicks, after);
    if (c.better) {
      EXPECT_LT(after, before);
    }
    if (c.better_kicked) {
      EXPECT_LT(after_kicks, after);
    }
  }
}

// Runs of equal pairs go to one 16-bit tally each in turn: past 4 x 65,535
// of them the counts stay exact only because the tallies are folded in time.
TEST(LevelScan, CountsStayExactPastTheTalliesWidth) {
  constexpr std::size_t kSamples = 2 * 4 * 65535 + 3001;
  struct Case {
    std::string name;
    int period;  // the levels repeat after this many samples
  };
  const Case cases[] = {{"Constant", 1}, {"UpDown", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes(kSamples);
    for (std::size_t i = 0; i < kSamples; ++i)
      bytes[i] = static_cast<std::uint8_t>(10 + i % c.period);
    static LevelScan scan;
    scan.Start(bytes[0]);
    for (std::size_t done = 1; done < kSamples; done += kPackBlockSize)
      scan.Scan(bytes.data() + done, std::min(kPackBlockSize, kSamples - done));
    StepCounts expected{};
    for (std::size_t i = 1; i < kSamples; ++i) expected[(bytes[i] - bytes[i - 1]) & 63]++;
    EXPECT_EQ(scan.steps(), expected);
  }
}

}  // namespace

}  // namespace vup
