// SPDX-License-Identifier: MIT
// The traceback of the tolerance search: from the value chosen for the
// newest held-back sample, the value of every sample before it, each the
// one of its set nearest its input from which a table step leads to the
// value after it (any value of the set, before an escape).
//
// A sample's value depends on the one after it alone, through a map of the
// 64 values that its set, input and escape fix. The maps soon send every
// value to the same one (within a window of the tolerance, the nearest to
// the input wins), so a long way is cut into stretches traced side by side,
// each after the newest from a guessed value, and then traced again from
// its true value only until it meets the guessed way.
#ifndef PACKER_TRACE_H_
#define PACKER_TRACE_H_

#include <bit>
#include <cstddef>
#include <cstdint>

#include "programs/vup/search.h"

namespace vup::search {

// The encoder's held-back samples, a ring of mask + 1 entries from `oldest`
// on: each one's set, input value and whether it escapes.
struct HeldSamples {
  const ValueSet* sets;
  const std::uint8_t* targets;
  const std::uint8_t* escaped;
  std::size_t oldest;
  std::size_t mask;
};

// At tolerance 1 a set spans three values, and a step back is a shift and
// a mask of one word, as a sweep's step is (NarrowWords). Relative to the
// lowest value within the tolerance of each sample's input, the value of
// sample j - 1 on the way to value r of sample j (0 to 2) depends on the set
// of sample j - 1 (three bits), on the table only through the window of its
// residues from the move of the lowest value less 2 to the move plus 2
// (value a leads to r where residue move + r - a is in the table), and on
// whether the input of sample j - 1 is that lowest value (0, at the bottom
// of the range) or the one above it (1). An escape into sample j leads from
// every value, as a window of all five residues does. The word for a window
// and input holds, for each set and r, the value chosen (of the set's values
// that lead to r, the one nearest the input, the lower of two as near) in
// 2 bits at Shift(set, r).
struct NarrowBackWords {
  std::uint64_t word[32][2];
  constexpr NarrowBackWords() : word() {
    // The values of a set nearest the input first: from 0 upwards, or from
    // 1 then 0 then 2.
    constexpr unsigned kOrder[2][3] = {{0, 1, 2}, {1, 0, 2}};
    for (unsigned window = 0; window < 32; ++window)
      for (unsigned input = 0; input < 2; ++input)
        for (unsigned bits = 0; bits < 8; ++bits)
          for (unsigned r = 0; r < 3; ++r) {
            unsigned lead = 0;
            for (unsigned a = 0; a < 3; ++a)
              if ((window >> (r + 2 - a) & 1) != 0) lead |= 1u << a;
            unsigned chosen = 0;
            for (unsigned n = 3; n-- > 0;)
              if ((bits & lead) >> kOrder[input][n] & 1) chosen = kOrder[input][n];
            word[window][input] |= std::uint64_t{chosen} << Shift(bits, r);
          }
  }
  static constexpr unsigned Shift(unsigned bits, unsigned r) { return 8 * bits + 2 * r; }
  static constexpr std::uint64_t kValue = 3;
  static constexpr unsigned kAllFive = 31;
};
inline constexpr NarrowBackWords kNarrowBackWords;

class WayBack {
 public:
  // For the table `table` (which must outlive the traces); the lookup of
  // the nearest values is built at the first trace that takes it, and kept
  // while the table's steps and tolerance stay the same.
  void Reset(const TableSteps& table);

  // path[j] = 1 + the value of held sample j, for j < count, the last one
  // `last`: one sample after another, the reference.
  void InTurn(const HeldSamples& held, std::size_t count, std::uint8_t last, std::uint8_t* path);
  // The same, in stretches side by side where the way is long enough.
  void Segmented(const HeldSamples& held, std::size_t count, std::uint8_t last, std::uint8_t* path);

  // Ways shorter than this many samples per stretch are traced in turn.
  static constexpr std::size_t kStretches = 4;
  static constexpr std::size_t kShortestStretch = 64;
  // Where the ways seldom meet (tables whose steps keep a value's way apart
  // from its neighbours'), the stretches are traced twice: a trace that
  // traces more than 1 / kMostAgain of its samples again makes the next
  // kInTurnAfterMisses go in turn.
  static constexpr std::size_t kMostAgain = 8;
  static constexpr unsigned kInTurnAfterMisses = 16;

 private:
  void Build();
  // One sample after another from `last`, by the rule alone or with the
  // shortcuts of ByKind.
  template <bool kByRule>
  void OneAfterAnother(const HeldSamples& held, std::size_t count, std::uint8_t last,
                       std::uint8_t* path) const;
  // Returns how many samples it traced again.
  template <bool kByRule>
  std::size_t SegmentedWith(const HeldSamples& held, std::size_t count, std::uint8_t last,
                            std::uint8_t* path) const;
  bool Mixed(const HeldSamples& held, std::size_t count) const;
  // At tolerance 1, one sample after another by the words of narrow_: each
  // step waits on a shift and a mask alone.
  void NarrowInTurn(const HeldSamples& held, std::size_t count, std::uint8_t last,
                    std::uint8_t* path) const;

  // The step into held sample j - 1 from held sample j: its set, its input
  // value and whether sample j escapes.
  struct Into {
    ValueSet set;
    std::uint8_t target, escaped;
  };
  static Into IntoOf(const HeldSamples& held, std::size_t j) {
    const std::size_t before = (held.oldest + j - 1) & held.mask;
    return {held.sets[before], held.targets[before], held.escaped[(held.oldest + j) & held.mask]};
  }
  // What a step back reads, copied out of the tracer for each trace: the
  // way is written as bytes, which could be any of these, and the compiler
  // would otherwise load them again after every byte written.
  struct Rule {
    const TableSteps* table;
    ValueSet backward;  // the values from which a table step leads to 0
    const std::uint8_t (*nearest)[kValues];

    // What a step into a set is: 0 one value, 1 every value within the
    // tolerance and no escape after it, 2 any other.
    unsigned KindOf(const Into& into) const {
      if ((into.set & (into.set - 1)) == 0) return 0;
      return into.set == table->Within(into.target) && into.escaped == 0 ? 1 : 2;
    }
    // The value of held sample j - 1 on the way to `value` at sample j, by
    // the rule itself: of the set's values from which a table step leads to
    // `value` (all of them, before an escape), the nearest to its input.
    std::uint8_t ByRule(const Into& into, std::uint8_t value) const {
      const ValueSet lead = std::rotl(backward, value) | (ValueSet{0} - into.escaped);
      return Closest(into.set & lead, into.target);
    }
    // The same with a shortcut for each kind but the last, which the rule
    // gives alike: one value is the only choice, and every value within the
    // tolerance is looked up by the input and `value` alone.
    std::uint8_t ByKind(const Into& into, std::uint8_t value) const {
      switch (KindOf(into)) {
        case 0:
          return static_cast<std::uint8_t>(std::countr_zero(into.set));
        case 1:
          return nearest[into.target][value];
        default:
          return ByRule(into, value);
      }
    }
  };
  Rule RuleNow() const { return {table_, backward_, nearest_}; }

  const TableSteps* table_ = nullptr;
  ValueSet backward_ = 0;  // the values from which a table step leads to 0
  int tolerance_ = -1;     // of the table at the last Reset
  // nearest_[t][v]: the value within the tolerance of t nearest it from
  // which a table step leads to v. At tolerance 1 also narrow_, the words
  // of kNarrowBackWords for the table: [move][input] into a sample that
  // takes a table step, [kValues + move][input] into one that escapes.
  std::uint8_t nearest_[kValues][kValues] = {};
  std::uint64_t narrow_[2 * kValues][2] = {};
  bool ready_ = false;
  unsigned in_turn_ = 0;  // traces still to go in turn
};

}  // namespace vup::search

#endif  // PACKER_TRACE_H_
