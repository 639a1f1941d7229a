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
  // which a table step leads to v.
  std::uint8_t nearest_[kValues][kValues] = {};
  bool ready_ = false;
  unsigned in_turn_ = 0;  // traces still to go in turn
};

}  // namespace vup::search

#endif  // PACKER_TRACE_H_
