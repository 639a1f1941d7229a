// SPDX-License-Identifier: MIT
// The traceback in stretches against the one in turn, on the sets of real
// sweeps held in a ring that wraps: walks whose ways soon meet, random
// levels whose kinds of step change every few samples, and a table whose
// ways never meet.
#include "programs/vup/trace.h"

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace vup::search {

namespace {

constexpr std::size_t kRing = 8192;

TEST(WayBack, StretchesGiveTheWayOfOneSampleAfterAnother) {
  std::mt19937 random(5);
  static TableSteps table;
  // The input moves by up to `jump` levels a sample; a plateau's table has
  // the steps 0 and +1 alone.
  struct Case {
    const char* name;
    int jump;
    std::uint8_t tolerance;
    bool plateau;
  };
  const Case cases[] = {{"Walk1", 4, 1, false},    {"Walk2", 4, 2, false},
                        {"Walk4", 4, 4, false},    {"Walk8", 4, 8, false},
                        {"Random1", 32, 1, false}, {"Random2", 32, 2, false},
                        {"Wide40", 32, 40, false}, {"Plateau", 1, 3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint8_t residues[kDeltaTableSize];
    for (std::size_t k = 0; k < kDeltaTableSize; ++k)
      residues[k] = static_cast<std::uint8_t>(c.plateau ? k % 2 : (random() % 9 + 60) % 64);
    table.Reset(residues, c.tolerance);
    static WayBack in_stretches, in_turn;
    in_stretches.Reset(table);
    in_turn.Reset(table);
    std::vector<ValueSet> sets(kRing);
    std::vector<std::uint8_t> targets(kRing), escaped(kRing);
    // Ways of every length up to a ring, each swept from where the last
    // ended and from a random place in the ring, so that some wrap.
    for (std::size_t count : {std::size_t{1}, std::size_t{255}, std::size_t{256}, std::size_t{1000},
                              std::size_t{4099}, kRing}) {
      for (int round = 0; round < 20; ++round) {
        const std::size_t oldest = random() % kRing;
        int value = static_cast<int>(random() % 64);
        std::vector<std::uint8_t> line(count);
        for (auto& t : line) {
          value = (value + static_cast<int>(random() % (2 * c.jump + 1)) - c.jump + 64) % 64;
          t = static_cast<std::uint8_t>(value);
        }
        std::vector<ValueSet> line_sets(count);
        std::vector<std::uint8_t> line_escaped(count);
        SweepPace pace;
        const ValueSet last =
            Sweep(table, Only(static_cast<std::uint8_t>(random() % 64)), line.data(), count,
                  line_sets.data(), line_escaped.data(), pace);
        for (std::size_t i = 0; i < count; ++i) {
          const std::size_t at = (oldest + i) % kRing;
          sets[at] = line_sets[i];
          targets[at] = line[i];
          escaped[at] = line_escaped[i];
        }
        const HeldSamples held{sets.data(), targets.data(), escaped.data(), oldest, kRing - 1};
        const auto end = Closest(last, line[count - 1]);
        std::vector<std::uint8_t> fast(count), plain(count);
        in_stretches.Segmented(held, count, end, fast.data());
        in_turn.InTurn(held, count, end, plain.data());
        ASSERT_EQ(fast, plain) << count << " samples from " << oldest;
      }
    }
  }
}

}  // namespace

}  // namespace vup::search
