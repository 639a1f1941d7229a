// SPDX-License-Identifier: MIT
#include "programs/vup/table.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace vup {

namespace {

int SignedStep(std::uint8_t residue) { return residue < 32 ? residue : residue - 64; }

std::uint8_t ResidueOf(std::int8_t step) { return static_cast<std::uint8_t>(step) & kValueMask; }

bool SameResidues(const VupSteps& a, const VupSteps& b) {
  std::uint64_t sa = 0, sb = 0;
  for (std::int8_t s : a) sa |= std::uint64_t{1} << ResidueOf(s);
  for (std::int8_t s : b) sb |= std::uint64_t{1} << ResidueOf(s);
  return sa == sb;
}

}  // namespace

VupSteps MostFrequentSteps(const StepCounts& counts) {
  // Residues by count, ties to the smaller step (and +s before -s), so that
  // steps never seen fill the table from the smallest on.
  std::array<std::uint8_t, kStepResidues> order;
  for (std::size_t r = 0; r < kStepResidues; ++r) order[r] = static_cast<std::uint8_t>(r);
  std::stable_sort(order.begin(), order.end(), [&](std::uint8_t a, std::uint8_t b) {
    if (counts[a] != counts[b]) return counts[a] > counts[b];
    const int sa = SignedStep(a), sb = SignedStep(b);
    if (std::abs(sa) != std::abs(sb)) return std::abs(sa) < std::abs(sb);
    return sa > sb;
  });
  VupSteps steps;
  for (std::size_t k = 0; k < steps.size(); ++k)
    steps[k] = static_cast<std::int8_t>(SignedStep(order[k]));
  return steps;
}

std::uint64_t ExactNibbles(const StepCounts& counts, const VupSteps& steps) {
  std::uint64_t in_table = 0;
  for (std::size_t r = 0; r < kStepResidues; ++r) {
    for (std::int8_t s : steps)
      if (ResidueOf(s) == r) in_table |= std::uint64_t{1} << r;
  }
  std::uint64_t nibbles = 0;
  for (std::size_t r = 0; r < kStepResidues; ++r)
    nibbles += (in_table >> r & 1) != 0 ? counts[r] : 2 * counts[r];
  return nibbles;
}

void TableSample::Start(std::uint64_t levels, std::size_t block, std::size_t capacity) {
  capacity_ = std::clamp(capacity, block, kCapacity);
  const std::uint64_t blocks = std::max<std::uint64_t>(1, (levels + block - 1) / block);
  piece_ = static_cast<std::size_t>(
      std::clamp<std::uint64_t>(capacity_ / blocks, std::min(kFewestLevels, block), block));
  const std::uint64_t room = capacity_ / piece_;
  stride_ = std::max<std::uint64_t>(1, (blocks + room - 1) / room);
  size_ = 0;
}

void TableSample::Offer(std::uint64_t index, const std::uint8_t* bytes, std::size_t length) {
  length = std::min(length, piece_);
  if (index % stride_ != 0 || length > capacity_ - size_) return;
  std::memcpy(data_ + size_, bytes, length);
  size_ += length;
}

std::uint64_t TableRefiner::NibblesWith(const VupSteps& steps, const std::uint8_t* sample,
                                        std::size_t size, std::uint8_t first_value,
                                        std::uint8_t tolerance, PackEncoder& encoder) {
  encoder.Reset(steps, first_value, tolerance, true);
  for (std::size_t done = 0; done < size; done += kChunk)
    encoder.Encode(sample + done, std::min(kChunk, size - done), scratch_);
  encoder.Finish(scratch_);
  return encoder.stats().nibbles;
}

VupSteps TableRefiner::Refine(const StepCounts& input_steps, const std::uint8_t* sample,
                              std::size_t size, std::uint8_t first_value, std::uint8_t tolerance,
                              PackEncoder& encoder, void (*on_trial)(), std::size_t swap_levels) {
  auto trial_done = [on_trial] {
    if (on_trial != nullptr) on_trial();
  };
  // First rounds over the whole sample: the 12 steps the search's path used
  // most, while that lowers the count; from the input's most frequent steps,
  // and again from the smallest steps (a path within the tolerance can often
  // stay close to the input by small steps alone, which the input's own
  // steps need not show). The better of the two goes on.
  constexpr int kRounds = 12;
  VupSteps best{};
  std::uint64_t best_nibbles = UINT64_MAX;
  StepCounts none{};
  for (const VupSteps& start : {MostFrequentSteps(input_steps), MostFrequentSteps(none)}) {
    VupSteps steps = start;
    std::uint64_t least = NibblesWith(steps, sample, size, first_value, tolerance, encoder);
    trial_done();
    for (int round = 0; round < kRounds; ++round) {
      const VupSteps next = MostFrequentSteps(encoder.stats().steps);
      if (SameResidues(next, steps)) break;
      const std::uint64_t nibbles =
          NibblesWith(next, sample, size, first_value, tolerance, encoder);
      trial_done();
      if (nibbles >= least) break;
      steps = next;
      least = nibbles;
    }
    if (least < best_nibbles) {
      best = steps;
      best_nibbles = least;
    }
  }
  // Then single swaps: each entry in turn replaced by each step not in the
  // table, kept when the count falls, until a whole sweep changes nothing.
  // The path's steps cannot lead there: a larger step that would spare
  // escapes is seldom on the path of a table without it. The swaps weigh
  // pieces spread over the sample, so that the work stays bounded whatever
  // the input.
  constexpr std::size_t kPiece = 1024;
  constexpr int kSweeps = 2;
  const std::size_t budget = std::min({size, swap_levels, kSwapLevels});
  const std::size_t piece = std::min(kPiece, budget);
  if (piece < 2) return best;
  const std::size_t pieces = budget / piece;
  const std::size_t spacing = pieces > 1 ? (size - piece) / (pieces - 1) : 0;
  // Every sample costs a nibble at least: a count of one per sample cannot
  // be bettered.
  const std::uint64_t floor = pieces * (piece - 1);
  auto weigh = [&](const VupSteps& steps) {
    encoder.Reset(steps, first_value, tolerance);
    return encoder.CountNibbles(sample, pieces, piece, spacing);
  };
  const VupSteps rounds_best = best;
  std::uint64_t least = weigh(best);
  for (int sweep = 0; sweep < kSweeps && least > floor; ++sweep) {
    bool changed = false;
    for (std::size_t k = 0; k < best.size(); ++k) {
      for (int step = -32; step < 32; ++step) {
        VupSteps trial = best;
        trial[k] = static_cast<std::int8_t>(step);
        if (SameResidues(trial, best) || std::count(trial.begin(), trial.end(), trial[k]) > 1)
          continue;
        const std::uint64_t nibbles = weigh(trial);
        if (nibbles < least) {
          least = nibbles;
          best = trial;
          changed = true;
          if (least == floor) break;
        }
      }
      trial_done();
      if (least == floor) break;
    }
    if (!changed || least == floor) break;
  }
  // The pieces are not the sample: the swaps stand only if the whole sample
  // agrees.
  if (SameResidues(best, rounds_best)) return best;
  const std::uint64_t swapped = NibblesWith(best, sample, size, first_value, tolerance, encoder);
  trial_done();
  return swapped < best_nibbles ? best : rounds_best;
}

}  // namespace vup
