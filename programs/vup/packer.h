// SPDX-License-Identifier: MIT
// The whole packing of one sample file, with no files and no console, in the
// order of its passes:
//   Start      the first byte, the file's size and the tolerance
//   Analyze    every later byte (pass 1: levels checked, steps counted)
//   ProposeTables, then while NeedsTrial: Try every later byte again and
//              EndTrial (each table proposed for a tolerance weighed on the
//              whole input, in a pass of its own: its fewest nibbles
//              counted, or, when that leaves the choice open, the codes
//              pass 2 would write)
//   ChooseTable  the smallest file: a tried table, or exact packing
//   Pack       every later byte again (pass 2), then Finish
// The file is Header() followed by the code bytes. Within a tolerance the
// file is never larger than the exact file of the same input: exact packing
// is among the choices, and each tried table's size is the size pass 2 then
// gives or a bound on it. Large: keep it in static storage.
#ifndef PACKER_PACKER_H_
#define PACKER_PACKER_H_

#include <cstddef>
#include <cstdint>

#include "lib/vup/writer.h"
#include "programs/vup/encoder.h"
#include "programs/vup/scan.h"
#include "programs/vup/table.h"

namespace vup {

class Packer {
 public:
  void Start(std::uint8_t first_byte, std::uint64_t file_size, std::uint8_t tolerance);
  // Pass 1, the next `length` bytes: whole blocks of kPackBlockSize but in
  // the last call, whose last block may be shorter; returns the index of
  // its first byte that is not a level, or `length`. Blocks are numbered in
  // turn for the table sample.
  std::size_t Analyze(const std::uint8_t* bytes, std::size_t length);

  // After pass 1: at tolerance 0 the table is chosen; above, the tables to
  // try are found on the sample, `hook` called between the search's trials.
  void ProposeTables(TrialHook hook = {});
  bool NeedsTrial() const { return tried_ < candidates_; }
  // The next `length` levels after the first, for the table on trial.
  void Try(const std::uint8_t* levels, std::size_t length);
  // After the trial's last level: its size weighed against the best so far.
  void EndTrial();
  // The first table's trial may write the codes pass 2 would write for it,
  // which are the same: TryPacking instead of Try (`out` as for Pack), then
  // EndPackingTrial instead of EndTrial, whose bytes are the codes still
  // held back. Offered only while the sample says that table wins clearly.
  bool TrialCanPack() const;
  VupHeaderBytes TrialHeader() const;
  std::size_t TryPacking(const std::uint8_t* levels, std::size_t length, std::uint8_t* out) {
    return encoder_.Encode(levels, length, out);
  }
  std::size_t EndPackingTrial(std::uint8_t* out);
  // Once no trial is needed.
  void ChooseTable();
  // After ChooseTable: whether the codes a trial wrote are the file's, its
  // table chosen; pass 2 then has nothing to do.
  bool PackedInTrial() const { return packed_in_trial_; }
  // Instead of the three above: packs with `steps` within the tolerance,
  // for tests that vary other things at a table already chosen.
  void UseTable(const VupSteps& steps);

  VupHeaderBytes Header() const;
  // Pass 2: codes for the next `length` levels into `out`, which has room
  // for length + PackEncoder::kOutputSlack bytes; returns the bytes written.
  std::size_t Pack(const std::uint8_t* levels, std::size_t length, std::uint8_t* out) {
    return encoder_.Encode(levels, length, out);
  }
  std::size_t Finish(std::uint8_t* out) { return encoder_.Finish(out); }
  const PackStats& stats() const { return packed_in_trial_ ? trial_stats_ : encoder_.stats(); }
  const VupSteps& steps() const { return steps_; }
  // What the exact file of the input takes.
  std::uint64_t exact_nibbles() const { return exact_nibbles_; }
  // The tolerance pass 2 packs with: 0 when exact packing was chosen.
  std::uint8_t packing_tolerance() const { return packing_tolerance_; }

 private:
  static constexpr std::size_t kMaxCandidates = 2;
  // Whether `nibbles` on the whole input cost more per sample than the
  // sample's count by more than 1/64.
  bool Misled(std::uint64_t nibbles) const;
  // The trial of the table on trial ends at `nibbles`.
  void Weigh(std::uint64_t nibbles);

  LevelScan scan_;
  TableSample sample_;
  PackEncoder encoder_;  // pass 2, and before it the trials and the search
  TableRefiner refiner_{encoder_};
  std::uint8_t trial_output_[kPackBlockSize + PackEncoder::kOutputSlack];
  VupSteps candidate_[kMaxCandidates] = {};
  std::size_t candidates_ = 0, tried_ = 0;
  bool encoding_trial_ = false;       // the trial writes codes, not counts
  bool trial_packed_ = false;         // the first table's codes were written whole
  bool packed_in_trial_ = false;      // and they are the file's
  PackStats trial_stats_;             // of those codes
  std::uint64_t least_size_ = 0;      // of the smallest file so far
  std::uint64_t sample_nibbles_ = 0;  // the first table's, on the sample
  VupSteps exact_steps_{};
  std::uint64_t exact_nibbles_ = 0;
  std::uint64_t samples_ = 0;  // after the first
  VupSteps steps_{};
  std::uint64_t blocks_ = 0;
  std::uint8_t first_value_ = 0;
  std::uint8_t tolerance_ = 0;  // asked for, 0 to kMaxTolerance
  std::uint8_t packing_tolerance_ = 0;
};

}  // namespace vup

#endif  // PACKER_PACKER_H_
