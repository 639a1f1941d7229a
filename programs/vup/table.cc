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

VupSteps CoveringSteps(const StepCounts& counts, unsigned width) {
  VupSteps steps{};
  std::uint64_t covered = 0, taken = 0;
  for (std::size_t k = 0; k < steps.size(); ++k) {
    std::uint64_t most = 0;
    int chosen = 0;
    bool any = false;
    for (int step = -32; step < 32; ++step) {
      const std::uint8_t r = ResidueOf(static_cast<std::int8_t>(step));
      if ((taken >> r & 1) != 0) continue;
      std::uint64_t mass = 0;
      for (int d = -static_cast<int>(width); d <= static_cast<int>(width); ++d) {
        const std::uint8_t q = static_cast<std::uint8_t>(step + d) & kValueMask;
        if ((covered >> q & 1) == 0) mass += counts[q];
      }
      if (!any || mass > most || (mass == most && std::abs(step) < std::abs(chosen))) {
        most = mass;
        chosen = step;
        any = true;
      }
    }
    steps[k] = static_cast<std::int8_t>(chosen);
    taken |= std::uint64_t{1} << ResidueOf(steps[k]);
    for (int d = -static_cast<int>(width); d <= static_cast<int>(width); ++d)
      covered |= std::uint64_t{1} << (static_cast<std::uint8_t>(chosen + d) & kValueMask);
  }
  return steps;
}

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

TableRefiner::Pieces TableRefiner::SpreadPieces(const std::uint8_t* sample, std::size_t size,
                                                std::size_t budget, std::size_t piece) {
  Pieces p;
  p.length = std::min({piece, budget, size});
  if (p.length < 2) return p;
  p.count = std::min(budget, size) / p.length;
  // Each piece in the middle of its share of the sample: a sound's start
  // and end are often quiet, and count for little.
  p.spacing = size / p.count;
  p.first = sample + (p.spacing - p.length) / 2;
  // Every sample costs a nibble at least: a count of one per sample cannot
  // be bettered.
  p.floor = p.count * (p.length - 1);
  return p;
}

std::uint64_t TableRefiner::WeighPieces(const VupSteps& steps, const Pieces& pieces,
                                        std::uint8_t tolerance, PackEncoder& encoder,
                                        std::uint64_t bound) {
  encoder.Reset(steps, 0, tolerance);  // each piece starts at its own first level
  // Piece by piece, so that a trial that cannot win stops early.
  std::uint64_t nibbles = 0;
  for (std::size_t p = 0; p < pieces.count && nibbles < bound; ++p)
    nibbles += encoder.CountNibbles(pieces.first + p * pieces.spacing, 1, pieces.length, 0);
  return nibbles;
}

std::uint64_t TableRefiner::Climb(VupSteps& best, std::uint64_t least, const Pieces& pieces,
                                  std::uint8_t tolerance, int reach, int sweeps,
                                  std::size_t& trials, PackEncoder& encoder, void (*on_trial)()) {
  for (int sweep = 0; sweep < sweeps && least > pieces.floor && trials > 0; ++sweep) {
    bool changed = false;
    for (std::size_t k = 0; k < best.size() && least > pieces.floor && trials > 0; ++k) {
      const int from = reach < kAnyStep ? best[k] - reach : -32;
      const int to = reach < kAnyStep ? best[k] + reach : 31;
      for (int step = from; step <= to && least > pieces.floor && trials > 0; ++step) {
        VupSteps trial = best;
        trial[k] =
            static_cast<std::int8_t>(SignedStep(static_cast<std::uint8_t>(step) & kValueMask));
        if (SameResidues(trial, best) || std::count(trial.begin(), trial.end(), trial[k]) > 1)
          continue;
        --trials;
        const std::uint64_t nibbles = WeighPieces(trial, pieces, tolerance, encoder, least);
        if (nibbles < least) {
          least = nibbles;
          best = trial;
          changed = true;
        }
      }
      if (on_trial != nullptr) on_trial();
    }
    if (!changed) break;
  }
  return least;
}

VupSteps TableRefiner::Refine(const StepCounts& input_steps, const std::uint8_t* sample,
                              std::size_t size, std::uint8_t first_value, std::uint8_t tolerance,
                              PackEncoder& encoder, void (*on_trial)(), std::size_t swap_levels,
                              std::size_t kick_trials) {
  auto trial_done = [on_trial] {
    if (on_trial != nullptr) on_trial();
  };
  // First rounds over the whole sample: the 12 steps the search's path used
  // most, while that lowers the count; from the input's most frequent steps,
  // from the smallest steps (a path within the tolerance can often stay
  // close to the input by small steps alone, which the input's own steps
  // need not show), and from the steps that, each widened by the tolerance,
  // cover the most of the input's steps (on speech that is often the best
  // table found at all). The best goes on. A count of one nibble per sample
  // cannot be bettered: the first table to reach it is the table.
  constexpr int kRounds = 12;
  VupSteps best{};
  Weight best_weight;
  StepCounts none{};
  for (const VupSteps& start : {MostFrequentSteps(input_steps), MostFrequentSteps(none),
                                CoveringSteps(input_steps, tolerance)}) {
    VupSteps steps = start;
    Weight least = Weigh(steps, sample, size, first_value, tolerance, encoder);
    trial_done();
    for (int round = 0; round < kRounds && least.nibbles > size; ++round) {
      const VupSteps next = MostFrequentSteps(encoder.stats().steps);
      if (SameResidues(next, steps)) break;
      const Weight weight = Weigh(next, sample, size, first_value, tolerance, encoder);
      trial_done();
      if (weight.nibbles >= least.nibbles) break;
      steps = next;
      least = weight;
    }
    // Between tables of as few nibbles, the one of the smaller error: at one
    // nibble per sample, which many tables reach, a table whose steps are
    // spread evenly over the tolerance leaves each sample a single level.
    if (least < best_weight) {
      best = steps;
      best_weight = least;
    }
  }
  if (best_weight.nibbles <= size) return best;
  std::uint64_t best_nibbles = best_weight.nibbles;
  // Then single swaps, each entry replaced by any step: the path's steps
  // cannot lead there, as a larger step that would spare escapes is seldom
  // on the path of a table without it. The swaps weigh pieces spread over
  // the sample, so that the work stays bounded whatever the input.
  const Pieces pieces = SpreadPieces(sample, size, std::min(swap_levels, kSwapLevels), kPiece);
  if (pieces.count == 0) return best;
  const VupSteps rounds_best = best;
  // One sweep: the kicks that may follow move the table further, and for
  // less.
  constexpr int kSwapSweeps = 1;
  std::size_t trials = SIZE_MAX;
  Climb(best, WeighPieces(best, pieces, tolerance, encoder), pieces, tolerance, kAnyStep,
        kSwapSweeps, trials, encoder, on_trial);
  VupSteps swapped = best;
  // The swaps end at or near a table no single swap betters, which on a
  // periodic sound is often far from the best: kicks, two entries of the
  // best table replaced by other steps and the result moved entry by entry a
  // few steps at a time, reach others. They pay only where the table leaves
  // many escapes, not on a count within 1/64 of one nibble per sample; they
  // weigh fewer levels than the swaps, so that more of them fit in the
  // trials allowed, and on a small sample fewer of them, so that the work
  // grows with the input.
  if (kick_trials > 0 && best_nibbles * 64 > size * 65) {
    constexpr int kKickReach = 3;
    constexpr int kKickSweeps = 8;
    const Pieces kick_pieces = SpreadPieces(sample, size, kKickLevels, kKickLevels);
    std::uint64_t kick_least = WeighPieces(best, kick_pieces, tolerance, encoder);
    std::uint32_t random = 0x9E3779B9u;  // the same kicks on every run
    auto next_random = [&random] {
      random ^= random << 13;
      random ^= random >> 17;
      random ^= random << 5;
      return random;
    };
    constexpr std::size_t kKickWorkPerLevel = 512;  // levels weighed per level of the sample
    trials = std::min(kick_trials, size * kKickWorkPerLevel / kKickLevels);
    while (trials > 0 && kick_least > kick_pieces.floor) {
      VupSteps kicked = best;
      for (int replaced = 0; replaced < 2; ++replaced) {
        std::int8_t step;
        do {
          step = static_cast<std::int8_t>(SignedStep(next_random() & kValueMask));
        } while (std::count(kicked.begin(), kicked.end(), step) > 0);
        kicked[next_random() % kicked.size()] = step;
      }
      --trials;
      const std::uint64_t nibbles =
          Climb(kicked, WeighPieces(kicked, kick_pieces, tolerance, encoder), kick_pieces,
                tolerance, kKickReach, kKickSweeps, trials, encoder, on_trial);
      if (nibbles < kick_least) {
        kick_least = nibbles;
        best = kicked;
      }
    }
  }
  // The pieces are not the sample: a moved table stands only if the whole
  // sample agrees.
  VupSteps chosen = rounds_best;
  for (const VupSteps* moved : {&swapped, &best}) {
    if (SameResidues(*moved, rounds_best) || (moved == &best && SameResidues(best, swapped)))
      continue;
    const std::uint64_t nibbles =
        NibblesWith(*moved, sample, size, first_value, tolerance, encoder);
    trial_done();
    if (nibbles < best_nibbles) {
      best_nibbles = nibbles;
      chosen = *moved;
    }
  }
  return chosen;
}

}  // namespace vup
