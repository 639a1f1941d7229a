// SPDX-License-Identifier: MIT
// The choice of the delta table: the 12 most frequent steps, which is the
// best table for exact packing, and for a tolerance the tables proposed by a
// bounded search on a sample of the input.
#ifndef PACKER_TABLE_H_
#define PACKER_TABLE_H_

#include <cstddef>
#include <cstdint>

#include "lib/vup/writer.h"
#include "programs/vup/encoder.h"
#include "programs/vup/scan.h"

namespace vup {

// The 12 most frequent steps of `counts` (ties to the smaller residue), then
// steps never seen to fill the table; each as a signed step -32 to 31.
VupSteps MostFrequentSteps(const StepCounts& counts);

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

// The table for a tolerance above 0, tuned on a sample: starting from the
// most frequent input steps, from the smallest steps and from the steps that
// cover the input's within the tolerance, repeatedly the 12 steps that the
// search's path through the sample used most, as long as that makes the
// sample's codes fewer; then single swaps of an entry for a step not in the
// table, and where escapes stay many, kicks (see Refine). The work is
// bounded whatever the sample. `encoder` is used as scratch; `on_trial`,
// when given, is called between trials (to draw and to heed a break).
class TableRefiner {
 public:
  // `swap_levels` bounds the levels a trial of the moves weighs, and
  // `kick_trials` the trials the kicks may take (0: no kicks).
  VupSteps Refine(const StepCounts& input_steps, const std::uint8_t* sample, std::size_t size,
                  std::uint8_t first_value, std::uint8_t tolerance, PackEncoder& encoder,
                  void (*on_trial)() = nullptr, std::size_t swap_levels = kSwapLevels,
                  std::size_t kick_trials = 0);

  // What the codes of a sample take with a table: nibbles first, and between
  // tables of as many nibbles the squared error of the decoded levels.
  struct Weight {
    std::uint64_t nibbles = UINT64_MAX, squared_error = UINT64_MAX;
    friend bool operator<(const Weight& a, const Weight& b) {
      return a.nibbles != b.nibbles ? a.nibbles < b.nibbles : a.squared_error < b.squared_error;
    }
  };

  // The weight of the codes of `sample` with `steps` within `tolerance`.
  Weight Weigh(const VupSteps& steps, const std::uint8_t* sample, std::size_t size,
               std::uint8_t first_value, std::uint8_t tolerance, PackEncoder& encoder) {
    const std::uint64_t nibbles = NibblesWith(steps, sample, size, first_value, tolerance, encoder);
    return {nibbles, encoder.stats().squared_error};
  }

  // Levels a trial of the moves weighs at most: pieces spread over the
  // sample.
  static constexpr std::size_t kSwapLevels = 2048;
  // Levels a trial of the kicks weighs: one piece in the middle of the
  // sample; and the trials the packer allows them.
  static constexpr std::size_t kKickLevels = 1024;
  static constexpr std::size_t kKickTrials = 4800;

 private:
  std::uint64_t NibblesWith(const VupSteps& steps, const std::uint8_t* sample, std::size_t size,
                            std::uint8_t first_value, std::uint8_t tolerance, PackEncoder& encoder);

  // Pieces of the sample spread over it, which the moves weigh: `count` of
  // `length` levels, `spacing` apart from `first` on; none for a sample too
  // short.
  struct Pieces {
    const std::uint8_t* first = nullptr;
    std::size_t count = 0, length = 0, spacing = 0;
    std::uint64_t floor = 0;  // one nibble per sample
  };
  static constexpr std::size_t kPiece = 1024;
  static constexpr int kAnyStep = 32;  // a reach of Climb
  static Pieces SpreadPieces(const std::uint8_t* sample, std::size_t size, std::size_t budget,
                             std::size_t piece);
  // The nibbles of `steps` on `pieces`, or a count of `bound` or more as
  // soon as it is sure to reach it.
  static std::uint64_t WeighPieces(const VupSteps& steps, const Pieces& pieces,
                                   std::uint8_t tolerance, PackEncoder& encoder,
                                   std::uint64_t bound = UINT64_MAX);
  // Moves from `best`, whose count on the pieces is `least`: each entry in
  // turn replaced by each step within `reach` of it (kAnyStep: any step) not in
  // the table, kept when the count falls, until a sweep changes nothing,
  // after `sweeps` sweeps, or when `trials` are used up. Returns the count
  // of the table left in `best`.
  static std::uint64_t Climb(VupSteps& best, std::uint64_t least, const Pieces& pieces,
                             std::uint8_t tolerance, int reach, int sweeps, std::size_t& trials,
                             PackEncoder& encoder, void (*on_trial)());

  static constexpr std::size_t kChunk = 8192;
  std::uint8_t scratch_[kChunk + PackEncoder::kOutputSlack];
};

}  // namespace vup

#endif  // PACKER_TABLE_H_
