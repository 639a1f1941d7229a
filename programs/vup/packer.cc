// SPDX-License-Identifier: MIT
#include "programs/vup/packer.h"

#include <algorithm>
#include <optional>

#include "programs/vup/options.h"

namespace vup {

void Packer::Start(std::uint8_t first_byte, std::uint64_t file_size, std::uint8_t tolerance) {
  first_value_ = FirstValueOf(first_byte);
  tolerance_ = tolerance;
  scan_.Start(first_byte);
  // The refinement weighs the sample a few dozen times, at a cost per level
  // that hardly grows with the tolerance: a sample of bounded size keeps the
  // work bounded.
  constexpr std::size_t kSampleLevels = std::size_t{1} << 17;
  sample_.Start(file_size > 0 ? file_size - 1 : 0, kPackBlockSize, kSampleLevels);
  blocks_ = 0;
  candidates_ = 0;
  trial_packed_ = packed_in_trial_ = false;
}

std::size_t Packer::Analyze(const std::uint8_t* bytes, std::size_t length) {
  for (std::size_t done = 0; done < length; done += kPackBlockSize) {
    const std::size_t block = std::min(kPackBlockSize, length - done);
    const std::size_t valid = scan_.Scan(bytes + done, block);
    if (tolerance_ > 0) sample_.Offer(blocks_, bytes + done, valid);
    ++blocks_;
    if (valid != block) return done + valid;
  }
  return length;
}

void Packer::ProposeTables(TrialHook hook) {
  const StepCounts& counts = scan_.steps();
  exact_steps_ = MostFrequentSteps(counts);
  exact_nibbles_ = ExactNibbles(counts, exact_steps_);
  candidates_ = 0;
  // Every sample costs a nibble at least: exact packing that escapes
  // nowhere cannot be bettered.
  samples_ = 0;
  for (std::uint64_t c : counts) samples_ += c;
  if (tolerance_ == 0 || exact_nibbles_ == samples_) return;
  // A table chosen one level narrower serves this tolerance at least as well
  // as it served that one: level by level from 1 on, the better on the
  // sample of the table tuned at the level (from the one carried, among
  // others) and the one carried goes on. Every level is tuned the same
  // whatever the tolerance asked for, so the table chosen at N is the one
  // carried into N + 1, and the file never grows with the tolerance. A level
  // whose table is already at one nibble per sample is tuned by the start
  // tables alone.
  refiner_.set_hook(hook);
  refiner_.BeginSample();
  VupSteps refined{};
  // Between tables of as many nibbles the one of the smaller error goes on:
  // a table that reaches one nibble per sample at a narrower tolerance is
  // still tuned again at the wider, where others reach it closer to the
  // input.
  //
  // A level where a table that needs no search takes one nibble per sample
  // has that table, whatever the levels below chose: the floor is no larger
  // than any of theirs. So when the tolerance asked for has one, the levels
  // below need no tuning at all.
  const auto at = [this](unsigned level) {
    return Weighing{sample_.data(), sample_.size(), first_value_, static_cast<std::uint8_t>(level)};
  };
  // A table at one nibble per sample counts exactly the sample's size.
  std::optional<std::uint64_t> sample_nibbles;
  if (const auto floor = refiner_.FloorTable(at(tolerance_), counts)) {
    refined = *floor;
    sample_nibbles = sample_.size();
  } else {
    for (unsigned level = 1; level <= tolerance_; ++level) {
      const Weighing on = at(level);
      if (level < tolerance_) {
        if (const auto floor_at_level = refiner_.FloorTable(on, counts)) {
          refined = *floor_at_level;
          continue;
        }
      }
      const bool carried = level > 1;
      // The swaps weigh fewer levels above the first, where the
      // annealing has a table to start from as good.
      const TableRefiner::Budget budget{
          level == 1 ? TableRefiner::kSwapLevels : TableRefiner::kSwapLevels / 2,
          TableRefiner::kAnnealTrials};
      const VupSteps tuned = refiner_.Refine(on, counts, carried ? &refined : nullptr, budget);
      if (carried && refiner_.Better(refined, tuned, on)) continue;  // the carried table stays
      refined = tuned;
    }
  }
  candidate_[candidates_++] = refined;
  if (refined != exact_steps_) candidate_[candidates_++] = exact_steps_;
  sample_nibbles_ =
      sample_nibbles.has_value() ? *sample_nibbles : refiner_.CountWith(refined, at(tolerance_));
  tried_ = 0;
  encoding_trial_ = false;
  least_size_ = VupFileSize(exact_nibbles_);
  steps_ = exact_steps_;
  packing_tolerance_ = 0;
  encoder_.Reset(candidate_[0], first_value_, tolerance_);
}

void Packer::Try(const std::uint8_t* levels, std::size_t length) {
  if (!NeedsTrial()) return;
  if (encoding_trial_) {
    // The codes go nowhere: a block at a time through the one buffer.
    for (std::size_t done = 0; done < length; done += kPackBlockSize)
      encoder_.Encode(levels + done, std::min(kPackBlockSize, length - done), trial_output_);
  } else {
    encoder_.Count(levels, length);
  }
}

void Packer::EndTrial() {
  if (!NeedsTrial()) return;
  std::uint64_t nibbles = encoder_.counted();
  if (encoding_trial_) {
    encoder_.Finish(trial_output_);
    nibbles = encoder_.stats().nibbles;
  } else {
    // Pass 2 takes at most one nibble more for each window it cuts short:
    // when that could decide against exact packing, the table is tried
    // again with the codes themselves.
    const std::uint64_t cuts = samples_ / PackEncoder::kSearchWindow + 1;
    if (VupFileSize(nibbles) < least_size_ && VupFileSize(nibbles + cuts) >= least_size_) {
      encoding_trial_ = true;
      encoder_.Reset(candidate_[tried_], first_value_, tolerance_);
      return;
    }
  }
  Weigh(nibbles);
}

bool Packer::TrialCanPack() const {
  // A clear win on the sample: its codes at least 1/64 fewer than exact
  // packing's per sample. Where the whole input then disagrees, the codes
  // written are wasted, and pass 2 writes others.
  return NeedsTrial() && tried_ == 0 && !encoding_trial_ && !trial_packed_ &&
         sample_nibbles_ * samples_ * 64 < exact_nibbles_ * sample_.size() * 63;
}

VupHeaderBytes Packer::TrialHeader() const {
  return MakeVupHeader(candidate_[0], first_value_, PackerMark(tolerance_));
}

std::size_t Packer::EndPackingTrial(std::uint8_t* out) {
  const std::size_t rest = encoder_.Finish(out);
  trial_packed_ = true;
  trial_stats_ = encoder_.stats();
  // The choice is made on the fewest nibbles, which the codes take where
  // they cut no window short; where they cut some, the fewest lie between
  // the codes' nibbles less one for each cut and the codes' own. The codes'
  // size against exact packing's decides as the count would (the count
  // decides on the codes wherever the cuts could turn it). The count could
  // still turn the misled test, or, where that test sends the choice on to
  // the input's own steps, the size they must beat: then the table is
  // tried again by its count, as where the trial writes nothing. Its codes
  // stay written, and stand if it is chosen.
  const std::uint64_t nibbles = trial_stats_.nibbles;
  const std::uint64_t fewest = nibbles - trial_stats_.forced;
  const bool misled = Misled(nibbles);
  const bool wins = VupFileSize(nibbles) < least_size_;
  if (misled != Misled(fewest) || (misled && wins && VupFileSize(fewest) != VupFileSize(nibbles))) {
    encoder_.Reset(candidate_[tried_], first_value_, tolerance_);
    return rest;
  }
  Weigh(nibbles);
  return rest;
}

bool Packer::Misled(std::uint64_t nibbles) const {
  return nibbles * sample_.size() * 64 > sample_nibbles_ * samples_ * 65;
}

void Packer::Weigh(std::uint64_t nibbles) {
  encoding_trial_ = false;
  // Sizes in whole bytes, as the files compare; exact packing on a tie.
  const std::uint64_t size = VupFileSize(nibbles);
  if (size < least_size_) {
    least_size_ = size;
    steps_ = candidate_[tried_];
    packing_tolerance_ = tolerance_;
  }
  // The input's own most frequent steps are tried too only when the tuned
  // table lost to exact packing, or cost the whole input more per sample
  // than it cost the sample (by more than 1/64): an input whose sample
  // misled the tuning.
  ++tried_;
  if (packing_tolerance_ != 0 && !Misled(nibbles)) tried_ = candidates_;
  if (NeedsTrial()) encoder_.Reset(candidate_[tried_], first_value_, tolerance_);
}

void Packer::ChooseTable() {
  if (candidates_ == 0) {
    steps_ = exact_steps_;
    packing_tolerance_ = 0;
  }
  packed_in_trial_ = trial_packed_ && packing_tolerance_ == tolerance_ && steps_ == candidate_[0];
  trial_packed_ = false;
  candidates_ = tried_ = 0;
  encoder_.Reset(steps_, first_value_, packing_tolerance_);
}

void Packer::UseTable(const VupSteps& steps) {
  steps_ = steps;
  packing_tolerance_ = tolerance_;
  encoder_.Reset(steps_, first_value_, tolerance_);
}

VupHeaderBytes Packer::Header() const {
  return MakeVupHeader(steps_, first_value_, PackerMark(tolerance_));
}

}  // namespace vup
