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
// most frequent input steps, repeatedly the 12 steps that the search's path
// through the sample used most, as long as that makes the sample's codes
// fewer, then single swaps of an entry for a step not in the table. The work
// is bounded whatever the sample. `encoder` is used as scratch; `on_trial`,
// when given, is called between trials (to draw and to heed a break).
class TableRefiner {
 public:
  VupSteps Refine(const StepCounts& input_steps, const std::uint8_t* sample, std::size_t size,
                  std::uint8_t first_value, std::uint8_t tolerance, PackEncoder& encoder,
                  void (*on_trial)() = nullptr, std::size_t swap_levels = kSwapLevels);

  // The nibbles the codes of `sample` take with `steps` within `tolerance`.
  std::uint64_t Weigh(const VupSteps& steps, const std::uint8_t* sample, std::size_t size,
                      std::uint8_t first_value, std::uint8_t tolerance, PackEncoder& encoder) {
    return NibblesWith(steps, sample, size, first_value, tolerance, encoder);
  }

  // Levels a trial of the swaps weighs at most: pieces spread over the
  // sample.
  static constexpr std::size_t kSwapLevels = 2048;

 private:
  std::uint64_t NibblesWith(const VupSteps& steps, const std::uint8_t* sample, std::size_t size,
                            std::uint8_t first_value, std::uint8_t tolerance, PackEncoder& encoder);

  static constexpr std::size_t kChunk = 8192;
  std::uint8_t scratch_[kChunk + PackEncoder::kOutputSlack];
};

}  // namespace vup

#endif  // PACKER_TABLE_H_
