// SPDX-License-Identifier: MIT
// The search's sets against their definitions, value by value: a table
// step's sets looked up a byte at a time, and sweeps cut into segments,
// against one sample after another from the start.
#include "programs/vup/search.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace vup::search {

namespace {

// The values one step of `residues` leads to from `from`, value by value.
ValueSet AfterByValue(const std::uint8_t* residues, ValueSet from) {
  ValueSet to = 0;
  for (unsigned v = 0; v < kValues; ++v)
    if ((from >> v & 1) != 0)
      for (std::size_t k = 0; k < kDeltaTableSize; ++k) to |= Only((v + residues[k]) & kLevelMask);
  return to;
}

void RandomTable(std::mt19937& random, std::uint8_t* residues, bool small) {
  for (std::size_t k = 0; k < kDeltaTableSize; ++k)
    residues[k] = static_cast<std::uint8_t>(small ? (random() % 7 + 61) % 64 : random() % 64);
}

TEST(TableSteps, AfterAndBeforeAreOneTableStep) {
  std::mt19937 random(3);
  static TableSteps table;
  // Up and down: a table reset to a narrower tolerance keeps nothing of
  // the wider one.
  for (const unsigned tolerance : {0u,  1u,  2u,  3u,  4u,  5u,  6u, 7u, 8u, 9u, 10u, 19u,
                                   28u, 37u, 46u, 55u, 63u, 12u, 3u, 1u, 5u, 0u, 9u,  4u}) {
    std::uint8_t residues[kDeltaTableSize];
    RandomTable(random, residues, tolerance % 2 == 0);
    table.Reset(residues, static_cast<std::uint8_t>(tolerance));
    for (int round = 0; round < 200; ++round) {
      // A set within the tolerance of one value, as the search's are.
      const unsigned target = random() % kValues;
      const ValueSet from = (random() | ValueSet{random()} << 32) & table.Within(target);
      if (from == 0) continue;
      SCOPED_TRACE(testing::Message() << "tolerance " << tolerance << " target " << target);
      ASSERT_EQ(table.After(from), AfterByValue(residues, from));
      // Before is After's converse: v before w exactly when w after v.
      const ValueSet to = table.After(from);
      for (unsigned v = 0; v < kValues; ++v)
        ASSERT_EQ((table.Before(to) >> v & 1) != 0,
                  (AfterByValue(residues, Only(static_cast<std::uint8_t>(v))) & to) != 0);
      const std::uint8_t one = static_cast<std::uint8_t>(random() % kValues);
      ASSERT_EQ(table.Before(one), table.Before(Only(one)));
      // Looked up for a set within the tolerance of one value.
      table.PrepareBefore();
      ASSERT_EQ(table.BeforeNear(from), table.Before(from));
    }
  }
}

TEST(TableSteps, WithinIsTheToleranceCutAtTheEnds) {
  static TableSteps table;
  const std::uint8_t residues[kDeltaTableSize] = {};
  table.Reset(residues, 2);
  EXPECT_EQ(table.Within(0), ValueSet{0b111});
  EXPECT_EQ(table.Within(10), ValueSet{0b11111} << 8);
  EXPECT_EQ(table.Within(63), ValueSet{0b111} << 61);
}

TEST(Closest, NearestValueAndTheLowerOfTwo) {
  struct Case {
    ValueSet set;
    std::uint8_t target, nearest;
  };
  const Case cases[] = {
      {Only(5), 40, 5},
      {Only(40) | Only(42), 41, 40},
      {Only(39) | Only(42), 41, 42},
      {Only(41) | Only(0), 41, 41},
      {Only(63), 0, 63},
      {~ValueSet{0}, 63, 63},
      {Only(0) | Only(63), 32, 63},
      {Only(0) | Only(62), 31, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Closest(c.set, c.target), c.nearest) << "target " << int{c.target};
}

// Sweeps, cut into segments from 128 samples on or at tolerances 1 and 2 by
// the words or rows of one step each, against SweepPlain, and the count
// alone against its escapes: walks
// whose segments soon agree, random levels, a table that never escapes on a
// plateau, whose guessed sets stay wider than the true ones to the end, and
// plateaus broken by jumps, whose sets leave the whole window and come back.
TEST(Sweep, SegmentsGiveTheSetsAndEscapesOfOneStepAfterAnother) {
  std::mt19937 random(9);
  static TableSteps table;
  enum class Input { kWalk, kRandom, kPlateau, kJumps };
  struct Case {
    const char* name;
    std::uint8_t tolerance;
    Input input;
  };
  const Case cases[] = {
      {"Walk1", 1, Input::kWalk},      {"Walk2", 2, Input::kWalk},
      {"Walk3", 3, Input::kWalk},      {"Walk4", 4, Input::kWalk},
      {"Walk8", 8, Input::kWalk},      {"Walk40", 40, Input::kWalk},
      {"Random1", 1, Input::kRandom},  {"Random2", 2, Input::kRandom},
      {"Random4", 4, Input::kRandom},  {"Random8", 8, Input::kRandom},
      {"Plateau", 5, Input::kPlateau}, {"Jumps1", 1, Input::kJumps},
      {"Jumps2", 2, Input::kJumps},    {"Jumps4", 4, Input::kJumps},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint8_t residues[kDeltaTableSize];
    RandomTable(random, residues, c.input != Input::kRandom);
    // Steps 0 and +1 only: from the full window, never one value again.
    if (c.input == Input::kPlateau)
      for (std::size_t k = 0; k < kDeltaTableSize; ++k) residues[k] = k % 2;
    // At tolerances 1 and 2 also by the words and rows of PrepareNarrow.
    for (const bool narrow : {false, true}) {
      table.Reset(residues, c.tolerance);
      if (narrow) table.PrepareNarrow();
      SweepPace count_pace;
      for (std::size_t count : {1, 127, 128, 511, 1023, 1024, 4097, 20000}) {
        std::vector<std::uint8_t> targets(count);
        int value = static_cast<int>(random() % 64);
        for (std::size_t i = 0; i < count; ++i) {
          if (c.input == Input::kWalk) value = (value + static_cast<int>(random() % 9) + 60) % 64;
          if (c.input == Input::kRandom || (c.input == Input::kJumps && random() % 50 == 0))
            value = static_cast<int>(random() % 64);
          targets[i] = static_cast<std::uint8_t>(value);
        }
        const ValueSet start = Only(static_cast<std::uint8_t>(random() % 64));
        std::vector<ValueSet> sets(count), plain_sets(count);
        std::vector<std::uint8_t> escaped(count), plain_escaped(count);
        SweepPace pace;
        const ValueSet last =
            Sweep(table, start, targets.data(), count, sets.data(), escaped.data(), pace);
        EXPECT_EQ(last, SweepPlain(table, start, targets.data(), count, plain_sets.data(),
                                   plain_escaped.data()));
        for (std::size_t i = 0; i < count; ++i) {
          ASSERT_EQ(sets[i], plain_sets[i]) << "sample " << i << " of " << count;
          ASSERT_EQ(escaped[i], plain_escaped[i]) << "sample " << i << " of " << count;
        }
        // The count alone, with the pace the sweeps before left.
        std::uint64_t escapes = 0, plain_escapes = 0;
        for (std::uint8_t e : plain_escaped) plain_escapes += e;
        EXPECT_EQ(CountSweep(table, start, targets.data(), count, escapes, count_pace), last);
        EXPECT_EQ(escapes, plain_escapes) << count << " samples";
      }
    }
  }
}

// The count by rotations, for short inputs, against the table's steps one
// sample after another: the same fewest nibbles, and a count cut short at
// its bound no lower than the bound.
TEST(CountByRotations, CountsWhatTheTablesStepsCount) {
  std::mt19937 random(17);
  static TableSteps table;
  for (int round = 0; round < 300; ++round) {
    const auto tolerance = static_cast<std::uint8_t>(round % 7 == 0 ? random() % 64 : random() % 4);
    std::uint8_t residues[kDeltaTableSize];
    RandomTable(random, residues, round % 2 == 0);
    table.Reset(residues, tolerance);
    const std::size_t count = 1 + random() % 200;
    std::vector<std::uint8_t> targets(count);
    std::vector<ValueSet> within(count);
    for (std::size_t i = 0; i < count; ++i) {
      targets[i] = static_cast<std::uint8_t>(random() % 64);
      within[i] = WithinOf(targets[i], tolerance);
      ASSERT_EQ(within[i], table.Within(targets[i]));
    }
    const auto first = static_cast<std::uint8_t>(random() % 64);
    ValueSet from = Only(first);
    std::uint64_t nibbles = 0;
    for (std::size_t i = 0; i < count; ++i) {
      bool escape;
      from = table.Step(from, targets[i], escape);
      nibbles += escape ? 2 : 1;
    }
    SCOPED_TRACE(testing::Message() << "round " << round);
    EXPECT_EQ(CountByRotations(residues, first, within.data(), count, UINT64_MAX), nibbles);
    const std::uint64_t bound = nibbles / 2;
    EXPECT_GE(CountByRotations(residues, first, within.data(), count, bound), bound);
    if (tolerance != 1) continue;
    // At tolerance 1 by the words, from the moves of the lowest values
    // within the tolerance and the ends of the range.
    std::vector<std::uint8_t> moves(count), ends(count);
    std::uint8_t low = first;
    for (std::size_t i = 0; i < count; ++i) {
      const auto lowest = static_cast<std::uint8_t>(std::countr_zero(within[i]));
      moves[i] = static_cast<std::uint8_t>(lowest - low) & kLevelMask;
      ends[i] = targets[i] == 0 || targets[i] == kLevelMask ? 1 : 0;
      low = lowest;
    }
    ValueSet mask = 0;
    for (std::uint8_t r : residues) mask |= Only(r);
    EXPECT_EQ(CountNarrow(mask, moves.data(), ends.data(), count, UINT64_MAX), nibbles);
    EXPECT_GE(CountNarrow(mask, moves.data(), ends.data(), count, bound), bound);
  }
}

}  // namespace

}  // namespace vup::search
