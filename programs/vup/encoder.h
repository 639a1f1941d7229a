// SPDX-License-Identifier: MIT
// The packer's encoder: levels into VUP code bytes, exactly or within a level
// tolerance, in fixed memory, block by block.
#ifndef PACKER_ENCODER_H_
#define PACKER_ENCODER_H_

#include <cstddef>
#include <cstdint>

#include "lib/vup/format.h"
#include "lib/vup/writer.h"
#include "programs/vup/kernels.h"
#include "programs/vup/scan.h"
#include "programs/vup/search.h"
#include "programs/vup/trace.h"

namespace vup {

// What an encoding cost and how far it strayed from the input.
struct PackStats {
  std::uint64_t samples = 0;        // samples after the first
  std::uint64_t nibbles = 0;        // codes and data nibbles, padding excluded
  std::uint32_t largest_error = 0;  // in levels
  std::uint64_t squared_error = 0;  // sum over the samples
  std::uint64_t forced = 0;         // tolerance search: windows cut short
  StepCounts steps{};               // the steps of the decoded samples (see Reset)
};

// Turns levels (bytes 1 to 64) into code bytes, two codes a byte, the earlier
// in the low nibble. At tolerance 0 the output decodes to the input exactly;
// above, every decoded level is within `tolerance` of its input level and
// the codes take the fewest nibbles the table allows, found by the search of
// search.h. Its decisions wait at most kSearchWindow samples: held-back
// samples are written once every way to the newest passes through one value
// of theirs, or once the newest sample escapes (from whichever value suits
// the held-back ones); when the window fills first, they are written along
// one way and the search goes on from its value alone, which costs one
// nibble at most. Among ways of as few nibbles, each sample takes the value
// nearest its input that leads on to the value chosen after it. The codes
// depend on the levels alone, not on how they are cut into calls. Large:
// keep it in static storage.
class PackEncoder {
 public:
  // Samples whose codes the search may hold back.
  static constexpr std::size_t kSearchWindow = 16384;
  // Room `Encode` needs in `out` beyond the `length` levels it is given.
  static constexpr std::size_t kOutputSlack = kSearchWindow + 8;

  // With `tally_steps`, stats().steps counts the steps of the decoded
  // samples within a tolerance (for weighing tables), and no codes are
  // written: Encode and Finish write nothing and return 0, and the nibbles
  // are counted as the codes would take them. Otherwise steps stays 0.
  void Reset(const VupSteps& steps, std::uint8_t first_value, std::uint8_t tolerance,
             bool tally_steps = false);
  // Levels after the first sample (or after the previous call's); returns
  // how many whole code bytes it wrote to `out`, which has room for
  // length + kOutputSlack bytes.
  std::size_t Encode(const std::uint8_t* levels, std::size_t length, std::uint8_t* out);
  // The codes still held back, and an odd last code completed by the escape
  // code 0 in the high nibble; `out` has room for kOutputSlack bytes.
  std::size_t Finish(std::uint8_t* out);
  const PackStats& stats() const { return stats_; }

  // Instead of Encode, within a tolerance: the fewest nibbles the levels
  // after the first (or after the previous call's) take with the table,
  // counted with no window, nothing written and no way kept. Encode's codes
  // take at most one nibble more for each window it cuts short, which is
  // one in kSearchWindow samples at most.
  void Count(const std::uint8_t* levels, std::size_t length);
  std::uint64_t counted() const { return counted_; }

  // Count from the start (after Reset) of `length` levels; or a count of
  // `bound` or more as soon as it is sure to reach it, each level not yet
  // counted costing one nibble at least. For weighing tables, most of which
  // lose early.
  std::uint64_t CountUpTo(const std::uint8_t* levels, std::size_t length, std::uint64_t bound);

  // The fewest nibbles the search spends on `pieces` pieces of `piece`
  // levels each, `spacing` levels apart in `levels`, each piece's first
  // level taken as given; nothing is written and no way is kept; or a
  // count of `bound` or more as soon as it is sure to reach it. For
  // weighing tables.
  std::uint64_t CountNibbles(const std::uint8_t* levels, std::size_t pieces, std::size_t piece,
                             std::size_t spacing, std::uint64_t bound = UINT64_MAX);
  // Levels counted between two looks at the bound: long enough for a
  // sweep's segments side by side.
  static constexpr std::size_t kBoundStride = 256;

 private:
  // Writes the codes of the held-back samples up to `count` (which end in
  // the value `last`) and drops them from the window.
  std::size_t Commit(std::size_t count, std::uint8_t last, std::uint8_t* out);
  std::size_t CommitMerged(std::uint8_t* out);
  std::size_t Cut(std::uint8_t* out);
  void TraceBack(std::size_t count, std::uint8_t last);
  // The errors of `count` decoded levels against their input values.
  void TallyErrors(const std::uint8_t* levels, const std::uint8_t* targets, std::size_t count);
  // The steps of the first `count` levels of path_ into stats_.steps, and
  // the nibbles their codes take.
  void TallySteps(std::size_t count);
  std::size_t EncodeExact(const std::uint8_t* levels, std::size_t length, std::uint8_t* out);
  // The codes of decoded levels after value_, each a delta code where the
  // table has its step and an escape otherwise.
  std::size_t WriteLevels(const std::uint8_t* levels, std::size_t length, std::uint8_t* out);

  std::uint8_t tolerance_ = 0;
  bool tally_steps_ = false;
  std::uint8_t steps_[kDeltaTableSize] = {};       // residues of codes 4 to 15
  std::uint8_t code_of_step_[kStepResidues] = {};  // 0: no delta code
  const PackPath* kernels_ = &ChosenPackPath();
  std::uint8_t value_ = 0;  // of the last sample whose codes are out
  std::uint64_t bit_buffer_ = 0;
  unsigned bit_count_ = 0;
  PackStats stats_;
  std::uint64_t counted_ = 0;

  // The search: the set of values at the fewest nibbles after the newest
  // sample searched, and per held-back sample its set, input value and
  // whether it escapes.
  search::TableSteps table_;
  search::SweepPace pace_;
  search::WayBack way_back_;
  search::ValueSet reach_ = 0;
  search::ValueSet sets_[kSearchWindow] = {};
  std::uint8_t target_[kSearchWindow] = {};
  std::uint8_t escaped_[kSearchWindow] = {};  // 1: the sample escapes
  std::uint8_t path_[kSearchWindow] = {};     // levels of the way written
  std::size_t oldest_ = 0;                    // ring index of the oldest held-back sample
  std::size_t held_ = 0;                      // held-back samples
  std::size_t unmerged_ = 0;                  // samples searched since the last look for a merge
};

// The size of the VUP file for `nibbles` codes and data nibbles.
constexpr std::uint64_t VupFileSize(std::uint64_t nibbles) {
  return kVupHeaderSize + (nibbles + 1) / 2;
}

}  // namespace vup

#endif  // PACKER_ENCODER_H_
