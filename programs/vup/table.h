// SPDX-License-Identifier: MIT
// The choice of the delta table: the 12 most frequent steps, which is the
// best table for exact packing, and for a tolerance the tables proposed by a
// bounded search on a sample of the input.
#ifndef PACKER_TABLE_H_
#define PACKER_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>

#include "lib/vup/writer.h"
#include "programs/vup/encoder.h"
#include "programs/vup/scan.h"

namespace vup {

// The 12 most frequent steps of `counts` (ties to the smaller residue), then
// steps never seen to fill the table; each as a signed step -32 to 31.
VupSteps MostFrequentSteps(const StepCounts& counts);

// Steps spread evenly over the 64 residues, no two more than 6 apart: from
// 5 levels on, the values within the tolerance of any level, at least 6 in
// a row even at the ends of the range, hold one step from any value: every
// sample of any input takes a delta code, one nibble.
VupSteps EvenlySpreadSteps();

// A table whose steps, each widened by `width` on either side, cover the
// most of `counts`: chosen greedily, each the step whose widening takes the
// most not yet covered.
VupSteps CoveringSteps(const StepCounts& counts, unsigned width);

// The nibbles exact packing takes with `steps` for samples whose steps are
// `counts`: one per sample, and one more for each escape.
std::uint64_t ExactNibbles(const StepCounts& counts, const VupSteps& steps);

// A bounded sample of the levels for the tolerance search's table choice:
// the whole file when it is small, otherwise the start of every block, or
// of blocks spread evenly over it when even kFewestLevels of each would not
// fit.
class TableSample {
 public:
  static constexpr std::size_t kCapacity = 1 << 20;
  // `levels` is the count of samples after the first; blocks are `block`
  // bytes long; at most `capacity` (up to kCapacity) bytes are kept.
  void Start(std::uint64_t levels, std::size_t block, std::size_t capacity);
  // Offers the pass-1 block number `index`.
  void Offer(std::uint64_t index, const std::uint8_t* bytes, std::size_t length);
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  std::uint8_t data_[kCapacity];
  std::size_t size_ = 0;
  static constexpr std::size_t kFewestLevels = 4096;
  std::size_t capacity_ = kCapacity;
  std::size_t piece_ = kCapacity;  // levels taken from a block
  std::uint64_t stride_ = 1;
};

// Called between the trials of a table search, to draw and to heed a break:
// `call` with `context`, when given.
struct TrialHook {
  void (*call)(const void* context) = nullptr;
  const void* context = nullptr;
  void operator()() const {
    if (call != nullptr) call(context);
  }
};

// What tables are weighed on: `size` levels after the first value, and the
// tolerance.
struct Weighing {
  const std::uint8_t* levels = nullptr;
  std::size_t size = 0;
  std::uint8_t first_value = 0;
  std::uint8_t tolerance = 0;
};

// The table for a tolerance above 0, tuned on a sample in four phases: the
// start tables (from the most frequent input steps, from the smallest steps,
// from the steps that cover the input's within the tolerance and from a
// table carried in, repeatedly the 12 steps that the search's path through
// the sample used most, as long as that makes the sample's codes fewer);
// single swaps of an entry for a step not in the table; where escapes stay
// many, an annealing of the table; and the final comparison on the whole
// sample. The work is bounded whatever the sample. `encoder` is used as
// scratch.
class TableRefiner {
 public:
  explicit TableRefiner(PackEncoder& encoder) : encoder_(encoder) {}
  void set_hook(TrialHook hook) { hook_ = hook; }
  // From here on the levels weighed stay as they are until the next call:
  // a whole count may be kept and given again.
  void BeginSample() {
    remember_ = true;
    last_count_ = Counted{};
  }

  // What the work may take: `swap_levels` bounds the levels a trial of the
  // swaps weighs, and `anneal_trials` the trials of the annealing (0: none).
  struct Budget {
    std::size_t swap_levels = kSwapLevels;
    std::size_t anneal_trials = 0;
  };
  // `carried`, when given, is one more start.
  VupSteps Refine(const Weighing& on, const StepCounts& input_steps, const VupSteps* carried,
                  Budget budget);

  // What the codes of a sample take with a table: nibbles first, and between
  // tables of as many nibbles the squared error of the decoded levels.
  struct Weight {
    std::uint64_t nibbles = UINT64_MAX, squared_error = UINT64_MAX;
    friend bool operator<(const Weight& a, const Weight& b) {
      return a.nibbles != b.nibbles ? a.nibbles < b.nibbles : a.squared_error < b.squared_error;
    }
  };
  // The weight of the codes of the sample with `steps`.
  Weight Weigh(const VupSteps& steps, const Weighing& on);
  // The fewest nibbles of the sample with `steps`, counted with no window;
  // or a count of `bound` or more as soon as it is sure to reach it.
  std::uint64_t CountWith(const VupSteps& steps, const Weighing& on,
                          std::uint64_t bound = UINT64_MAX);
  // Whether `a` weighs less than `b` on the sample: fewer nibbles counted,
  // or as many and a smaller error (weighed only then).
  bool Better(const VupSteps& a, const VupSteps& b, const Weighing& on);

  // A table that takes one nibble per sample, the floor no table betters,
  // among the start tables that need no search (from the input's steps,
  // the smallest steps, the steps that cover the input's within the
  // tolerance, the evenly spread ones, which reach it on any input from 5
  // levels on), the one of the smaller error; none when none reaches it.
  std::optional<VupSteps> FloorTable(const Weighing& on, const StepCounts& input_steps);

  // Levels a trial of the swaps weighs at most: pieces spread over the
  // sample.
  static constexpr std::size_t kSwapLevels = 2048;
  // Levels a trial of the annealing weighs: one piece in the middle of the
  // sample; and the trials the packer allows it.
  static constexpr std::size_t kAnnealLevels = 512;
  static constexpr std::size_t kAnnealTrials = 80000;
  // Inputs up to this long, on which one nibble is more than 1 % of the
  // file, are annealed a second time where their budget falls short of
  // kAnnealTrials.
  static constexpr std::size_t kAnnealAgainLevels = 64;
  // A sample longer than this stops annealing after a first run that did
  // not pay.
  static constexpr std::size_t kProbedLevels = 4096;
  // Levels the kicks weigh: pieces spread over the sample; and the trials
  // they take at most.
  static constexpr std::size_t kKickLevels = 1024;
  static constexpr std::size_t kKickTrials = 4800;

 private:
  // A table and its weight on the whole sample.
  struct Scored {
    VupSteps steps{};
    Weight weight;
  };
  // Pieces of the sample spread over it, which the swaps and the annealing
  // weigh: `count` of `length` levels, `spacing` apart from `first` on, each
  // from its own first level; or, for a sample no longer than a piece, the
  // whole sample from its first value (`whole`). None for a sample too
  // short.
  struct Pieces {
    const std::uint8_t* first = nullptr;
    std::size_t count = 0, length = 0, spacing = 0;
    bool whole = false;
    std::uint8_t first_value = 0, tolerance = 0;
    std::uint64_t floor = 0;  // one nibble per sample
  };
  static constexpr std::size_t kPiece = 1024;
  static constexpr int kAnyStep = 32;  // a reach of Climb
  Pieces SpreadPieces(const Weighing& on, std::size_t budget, std::size_t piece);

  // The phases of Refine.
  Scored StartTables(const Weighing& on, const StepCounts& input_steps, const VupSteps* carried);
  std::uint64_t Swaps(VupSteps& table, const Pieces& pieces);
  VupSteps Kicks(const VupSteps& from, const Pieces& pieces, std::size_t trials);
  // The annealing goes on past its first run only where that run's table
  // counts fewer than `from` on the whole sample `on`.
  // `seed` starts its random trials.
  VupSteps Anneal(const VupSteps& from, const Pieces& pieces, std::size_t trials,
                  const Weighing& on, std::uint32_t seed);
  VupSteps FinalChoice(const Weighing& on, const Scored& started,
                       std::initializer_list<const VupSteps*> moved);

  std::uint64_t NibblesWith(const VupSteps& steps, const Weighing& on);
  // The squared error of the codes of the sample with `steps`, or an error
  // of `bound` or more as soon as it is sure to reach it.
  std::uint64_t ErrorUpTo(const VupSteps& steps, const Weighing& on, std::uint64_t bound);
  // None when `steps` takes more than one nibble per sample on the sample;
  // otherwise its squared error, or an error of `bound` or more as soon as
  // it is sure to reach it, one nibble per sample or not.
  std::optional<std::uint64_t> FloorError(const VupSteps& steps, const Weighing& on,
                                          std::uint64_t bound);
  // The nibbles of `steps` on `pieces`, or a count of `bound` or more as
  // soon as it is sure to reach it.
  std::uint64_t WeighPieces(const VupSteps& steps, const Pieces& pieces,
                            std::uint64_t bound = UINT64_MAX);
  // Moves from `best`, whose count on the pieces is `least`: each entry in
  // turn replaced by each step not in the table, kept when the count falls,
  // until a sweep changes nothing or after `sweeps` sweeps. Returns the
  // count of the table left in `best`.
  // Each step within `reach` of the entry (kAnyStep: any step) is tried; at
  // most `trials` trials, which are counted down.
  std::uint64_t Climb(VupSteps& best, std::uint64_t least, const Pieces& pieces, int reach,
                      int sweeps, std::size_t& trials);

  PackEncoder& encoder_;
  TrialHook hook_;
  // A whole count of CountWith: of the table's residues on a weighing.
  struct Counted {
    std::uint64_t residues = 0;
    const std::uint8_t* levels = nullptr;
    std::size_t size = 0;
    std::uint8_t first_value = 0, tolerance = 0;
    std::uint64_t nibbles = 0;
    bool Same(const Counted& other) const {
      return levels != nullptr && residues == other.residues && levels == other.levels &&
             size == other.size && first_value == other.first_value && tolerance == other.tolerance;
    }
  };
  Counted last_count_;
  bool remember_ = false;  // set by BeginSample
  // A whole sample up to this long is weighed by rotations, its values
  // within the tolerance of each level kept here (SpreadPieces).
  static constexpr std::size_t kRotatedLevels = 256;
  search::ValueSet within_[kRotatedLevels] = {};
  // At tolerance 1 the moves and ends of search::CountNarrow instead.
  std::uint8_t moves_[kRotatedLevels] = {}, ends_[kRotatedLevels] = {};
  static constexpr std::size_t kChunk = 8192;
  std::uint8_t scratch_[kChunk + PackEncoder::kOutputSlack];
};

}  // namespace vup

#endif  // PACKER_TABLE_H_
