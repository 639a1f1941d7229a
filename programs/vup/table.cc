// SPDX-License-Identifier: MIT
#include "programs/vup/table.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <optional>

namespace vup {

namespace {

int SignedStep(std::uint8_t residue) { return residue < 32 ? residue : residue - 64; }

// The residues of a table's steps as bits: tables of the same residues
// take the same codes' counts and the same ways.
std::uint64_t ResidueMask(const VupSteps& steps) {
  std::uint64_t mask = 0;
  for (std::int8_t s : steps) mask |= std::uint64_t{1} << ResidueOf(s);
  return mask;
}

bool SameResidues(const VupSteps& a, const VupSteps& b) { return ResidueMask(a) == ResidueMask(b); }

// Whether `steps` has the residues of one of the `count` tables of `seen`
// (their masks), which it joins otherwise.
bool SeenBefore(const VupSteps& steps, std::uint64_t* seen, std::size_t& count) {
  const std::uint64_t mask = ResidueMask(steps);
  if (std::find(seen, seen + count, mask) != seen + count) return true;
  seen[count++] = mask;
  return false;
}

// -ln(u / 2^32) for u from 1 to 2^32 - 1, in 1/256: from -log2 by its
// exponent and a straight line between powers of two (within 0.09 of
// it), times ln 2.
std::uint64_t NegativeLog(std::uint32_t u) {
  u |= 1;
  const int zeros = std::countl_zero(u);
  const std::uint32_t between = (u << zeros) >> 23 & 0xFF;  // past the power of two, in 1/256
  const std::uint64_t log2 = (static_cast<std::uint64_t>(zeros + 1) << 8) - between;
  constexpr std::uint64_t kLn2 = 177;  // in 1/256
  return log2 * kLn2 >> 8;
}

// The annealings' first random numbers: fixed, so that every run and every
// processor makes the same trials.
constexpr std::uint32_t kAnnealSeed = 0x9E3779B9u;
constexpr std::uint32_t kAnnealAgainSeed = 0x2545F491u;

// The next of a xorshift sequence: the same draws on every processor.
std::uint32_t NextRandom(std::uint32_t& random) {
  random ^= random << 13;
  random ^= random >> 17;
  random ^= random << 5;
  return random;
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

VupSteps EvenlySpreadSteps() {
  // k * 64 / 12 rounded, for k from -5 to 6: gaps of 5 and 6 all round.
  VupSteps steps{};
  for (int k = -5; k <= 6; ++k) {
    const int step = (k * static_cast<int>(kStepResidues) + (k < 0 ? -6 : 6)) / 12;
    steps[static_cast<std::size_t>(k + 5)] =
        static_cast<std::int8_t>(SignedStep(static_cast<std::uint8_t>(step) & kValueMask));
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
  const std::uint64_t in_table = ResidueMask(steps);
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

std::uint64_t TableRefiner::NibblesWith(const VupSteps& steps, const Weighing& on) {
  encoder_.Reset(steps, on.first_value, on.tolerance, true);
  for (std::size_t done = 0; done < on.size; done += kChunk)
    encoder_.Encode(on.levels + done, std::min(kChunk, on.size - done), scratch_);
  encoder_.Finish(scratch_);
  return encoder_.stats().nibbles;
}

TableRefiner::Weight TableRefiner::Weigh(const VupSteps& steps, const Weighing& on) {
  const std::uint64_t nibbles = NibblesWith(steps, on);
  return {nibbles, encoder_.stats().squared_error};
}

TableRefiner::Pieces TableRefiner::SpreadPieces(const Weighing& on, std::size_t budget,
                                                std::size_t piece) {
  Pieces p;
  p.tolerance = on.tolerance;
  p.first_value = on.first_value;
  if (on.size <= std::min(piece, budget)) {
    // All of it, from where the file starts: on a short input one nibble
    // is a byte as often as not.
    p.first = on.levels;
    p.count = on.size > 0 ? 1 : 0;
    p.length = on.size;
    p.whole = true;
    p.floor = on.size;
    if (on.size <= kRotatedLevels) {
      std::uint8_t low = on.first_value & kValueMask;
      for (std::size_t i = 0; i < on.size; ++i) {
        const search::ValueSet within = search::WithinOf(
            static_cast<std::uint8_t>(on.levels[i] - 1) & kValueMask, on.tolerance);
        within_[i] = within;
        const auto lowest = static_cast<std::uint8_t>(std::countr_zero(within));
        moves_[i] = static_cast<std::uint8_t>(lowest - low) & kValueMask;
        ends_[i] = std::popcount(within) < 3 ? 1 : 0;
        low = lowest;
      }
    }
    return p;
  }
  p.length = std::min({piece, budget, on.size});
  if (p.length < 2) return p;
  p.count = std::min(budget, on.size) / p.length;
  // Each piece in the middle of its share of the sample: a sound's start
  // and end are often quiet, and count for little.
  p.spacing = on.size / p.count;
  p.first = on.levels + (p.spacing - p.length) / 2;
  // Every sample costs a nibble at least: a count of one per sample cannot
  // be bettered.
  p.floor = p.count * (p.length - 1);
  return p;
}

std::uint64_t TableRefiner::WeighPieces(const VupSteps& steps, const Pieces& pieces,
                                        std::uint64_t bound) {
  if (pieces.whole && pieces.length <= kRotatedLevels) {
    if (pieces.tolerance == 1)
      return search::CountNarrow(ResidueMask(steps), moves_, ends_, pieces.length, bound);
    std::uint8_t residues[kDeltaTableSize];
    for (std::size_t k = 0; k < steps.size(); ++k) residues[k] = ResidueOf(steps[k]);
    return search::CountByRotations(residues, pieces.first_value & kValueMask, within_,
                                    pieces.length, bound);
  }
  if (pieces.whole) {
    encoder_.Reset(steps, pieces.first_value, pieces.tolerance);
    return encoder_.CountUpTo(pieces.first, pieces.length, bound);
  }
  encoder_.Reset(steps, 0, pieces.tolerance);  // each piece starts at its own first level
  return encoder_.CountNibbles(pieces.first, pieces.count, pieces.length, pieces.spacing, bound);
}

std::uint64_t TableRefiner::Climb(VupSteps& best, std::uint64_t least, const Pieces& pieces,
                                  int reach, int sweeps, std::size_t& trials) {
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
        const std::uint64_t nibbles = WeighPieces(trial, pieces, least);
        if (nibbles < least) {
          least = nibbles;
          best = trial;
          changed = true;
        }
      }
      hook_();
    }
    if (!changed) break;
  }
  return least;
}

// Rounds over the whole sample: the 12 steps the search's path used most,
// while that lowers the count; from the input's most frequent steps, from
// the smallest steps (a path within the tolerance can often stay close to
// the input by small steps alone, which the input's own steps need not
// show), from the steps that, each widened by the tolerance, cover the most
// of the input's steps (on speech that is often the best table found at
// all), and from the table carried in. Between tables of as few nibbles,
// the one of the smaller error: at one nibble per sample, which many tables
// reach, a table whose steps are spread evenly over the tolerance leaves
// each sample a single level.
TableRefiner::Scored TableRefiner::StartTables(const Weighing& on, const StepCounts& input_steps,
                                               const VupSteps* carried) {
  constexpr int kRounds = 12;
  const StepCounts none{};
  const VupSteps starts[] = {MostFrequentSteps(input_steps), MostFrequentSteps(none),
                             CoveringSteps(input_steps, on.tolerance),
                             // With none carried, the first again: skipped as seen.
                             carried != nullptr ? *carried : MostFrequentSteps(input_steps)};
  Scored best;
  std::uint64_t seen[std::size(starts)];
  std::size_t seen_count = 0;
  for (const VupSteps& start : starts) {
    // A start of the same residues as one before would only weigh the same.
    if (SeenBefore(start, seen, seen_count)) continue;
    Scored scored{start, Weigh(start, on)};
    hook_();
    for (int round = 0; round < kRounds && scored.weight.nibbles > on.size; ++round) {
      const VupSteps next = MostFrequentSteps(encoder_.stats().steps);
      if (SameResidues(next, scored.steps)) break;
      // The codes take no fewer nibbles than the count, so a count of as
      // many rules the table out without writing them.
      if (CountWith(next, on, scored.weight.nibbles) >= scored.weight.nibbles) break;
      const Weight weight = Weigh(next, on);
      hook_();
      if (weight.nibbles >= scored.weight.nibbles) break;
      scored = {next, weight};
    }
    if (scored.weight < best.weight) best = scored;
  }
  return best;
}

// Single swaps, each entry replaced by any step: the path's steps cannot
// lead there, as a larger step that would spare escapes is seldom on the
// path of a table without it. One sweep: the annealing that may follow
// moves the table further, and for less.
std::uint64_t TableRefiner::Swaps(VupSteps& table, const Pieces& pieces) {
  constexpr int kSwapSweeps = 1;
  std::size_t trials = SIZE_MAX;
  return Climb(table, WeighPieces(table, pieces), pieces, kAnyStep, kSwapSweeps, trials);
}

// Kicks: two entries of the best table replaced by random steps and the
// result moved entry by entry a few steps at a time. On a long input whose
// steps are noise, whose pieces stand for the whole less well than a
// periodic sound's do, they find smaller tables than the annealing, for a
// fraction of its work.
VupSteps TableRefiner::Kicks(const VupSteps& from, const Pieces& pieces, std::size_t trials) {
  constexpr int kKickReach = 3;
  constexpr int kKickSweeps = 8;
  VupSteps best = from;
  std::uint64_t least = WeighPieces(best, pieces);
  std::uint32_t random = 0x9E3779B9u;  // the same kicks on every run
  while (trials > 0 && least > pieces.floor) {
    VupSteps kicked = best;
    for (int replaced = 0; replaced < 2; ++replaced) {
      std::int8_t step;
      do {
        step = static_cast<std::int8_t>(SignedStep(NextRandom(random) & kValueMask));
      } while (std::count(kicked.begin(), kicked.end(), step) > 0);
      kicked[NextRandom(random) % kicked.size()] = step;
    }
    --trials;
    const std::uint64_t nibbles =
        Climb(kicked, WeighPieces(kicked, pieces), pieces, kKickReach, kKickSweeps, trials);
    if (nibbles < least) {
      least = nibbles;
      best = kicked;
    }
  }
  return best;
}

// The swaps end at or near a table no single swap betters, which on a
// periodic sound is often far from the best: annealings, from there, of one
// entry at a time replaced by any step or by one a few steps from it, a
// worse table taken with a chance that falls as the trials go on, reach
// others. Eight runs of an eighth of the trials each find more than one of
// all. The
// best table met is the result.
VupSteps TableRefiner::Anneal(const VupSteps& from, const Pieces& pieces, std::size_t trials,
                              const Weighing& on, std::uint32_t seed) {
  VupSteps best = from;
  std::uint64_t least = WeighPieces(from, pieces);
  std::uint32_t random = seed;
  auto next_random = [&random] { return NextRandom(random); };
  // Temperatures in 1/256 nibbles, from about one nibble per 128 levels
  // down to a fraction of one, halved `halvings` times over a run. All in
  // integers: the same tables on every processor and every library.
  const std::uint64_t hottest = 256 + pieces.count * pieces.length * 2;
  constexpr std::uint64_t kColdest = 51;  // 0.2 nibble
  const auto halvings = static_cast<std::uint64_t>(std::bit_width(hottest / kColdest));
  constexpr std::size_t kRuns = 8;
  constexpr std::size_t kTrialsPerHook = 64;
  const std::size_t run_trials = std::max<std::size_t>(trials / kRuns, 1);
  for (std::size_t run = 0; run < kRuns; ++run) {
    VupSteps table = from;
    std::uint64_t cost = WeighPieces(table, pieces);
    for (std::size_t trial = 0; trial < run_trials && least > pieces.floor; ++trial) {
      const std::size_t k = next_random() % table.size();
      const int old = table[k];
      std::int8_t step;
      do {
        const std::uint32_t r = next_random();
        const int moved = (r & 1) != 0 ? static_cast<int>(r >> 1 & kValueMask)
                                       : old + static_cast<int>(r >> 1) % 7 - 3;
        step = static_cast<std::int8_t>(SignedStep(static_cast<std::uint8_t>(moved) & kValueMask));
      } while (std::count(table.begin(), table.end(), step) > 0);
      // Taken when its count is at most `cost` + `slack`, the temperature
      // times a draw of -ln u for u uniform (a chance of e^-x for a table x
      // temperatures worse): weighed only as far as that can still hold.
      const std::uint64_t at = trial * halvings * 256 / run_trials;  // halvings so far, in 1/256
      const std::uint64_t above = hottest >> (at >> 8);
      const std::uint64_t temperature = above - (above * (at & 0xFF) >> 9);
      const std::uint64_t slack = temperature * NegativeLog(next_random()) >> 16;
      VupSteps next = table;
      next[k] = step;
      const std::uint64_t nibbles = WeighPieces(next, pieces, cost + slack + 1);
      if (nibbles <= cost + slack) {
        table = next;
        cost = nibbles;
        if (cost < least) {
          least = cost;
          best = table;
        }
      }
      if (trial % kTrialsPerHook == 0) hook_();
    }
    // Where the pieces stand for the sample badly (noise, whose every piece
    // differs), the annealing fits the pieces and not the sample: when the
    // first run's best does not count fewer on the whole sample than
    // `to_beat`, the others would not either. Only on a long sample, where
    // the annealing costs the most: on a short one a later run may find what
    // the first did not.
    if (run == 0 && on.size > kProbedLevels) {
      const std::uint64_t to_beat = CountWith(from, on);
      if (CountWith(best, on, to_beat) >= to_beat) break;
    }
  }
  return best;
}

// The pieces are not the sample: a moved table stands only if the whole
// sample agrees.
VupSteps TableRefiner::FinalChoice(const Weighing& on, const Scored& started,
                                   std::initializer_list<const VupSteps*> moved) {
  VupSteps chosen = started.steps;
  std::uint64_t least = CountWith(started.steps, on);
  for (const VupSteps* table : moved) {
    if (SameResidues(*table, chosen)) continue;
    const std::uint64_t nibbles = CountWith(*table, on, least);
    hook_();
    if (nibbles < least) {
      least = nibbles;
      chosen = *table;
    }
  }
  return chosen;
}

std::optional<VupSteps> TableRefiner::FloorTable(const Weighing& on,
                                                 const StepCounts& input_steps) {
  const StepCounts none{};
  // Steps that cover the input's within narrower tolerances too: their
  // paths stray less far from the input where they reach the floor.
  const VupSteps starts[] = {CoveringSteps(input_steps, on.tolerance),
                             MostFrequentSteps(input_steps),
                             CoveringSteps(input_steps, 1),
                             CoveringSteps(input_steps, 2),
                             CoveringSteps(input_steps, 3),
                             MostFrequentSteps(none),
                             EvenlySpreadSteps()};
  std::optional<VupSteps> chosen;
  std::uint64_t least_error = UINT64_MAX;  // of `chosen`, once weighed
  std::uint64_t seen[std::size(starts)];
  std::size_t seen_count = 0;
  for (const VupSteps& start : starts) {
    // A start of the same residues as one before is that one again.
    if (SeenBefore(start, seen, seen_count)) continue;
    if (!chosen.has_value()) {
      const bool at_floor = CountWith(start, on, on.size + 1) <= on.size;
      hook_();
      if (at_floor) chosen = start;
      continue;
    }
    // Among tables of one nibble per sample, the one of the smaller error,
    // weighed only where there is a choice.
    if (least_error == UINT64_MAX) least_error = ErrorUpTo(*chosen, on, UINT64_MAX);
    const std::optional<std::uint64_t> error = FloorError(start, on, least_error);
    hook_();
    if (error.has_value() && *error < least_error) {
      least_error = *error;
      chosen = start;
    }
  }
  return chosen;
}

bool TableRefiner::Better(const VupSteps& a, const VupSteps& b, const Weighing& on) {
  // b counted only as far as it shows whether it takes more than a.
  const std::uint64_t na = CountWith(a, on), nb = CountWith(b, on, na + 1);
  if (na != nb) return na < nb;
  if (SameResidues(a, b)) return false;
  const std::uint64_t error_b = ErrorUpTo(b, on, UINT64_MAX);
  return ErrorUpTo(a, on, error_b) < error_b;
}

std::optional<std::uint64_t> TableRefiner::FloorError(const VupSteps& steps, const Weighing& on,
                                                      std::uint64_t bound) {
  encoder_.Reset(steps, on.first_value, on.tolerance);
  const PackStats& stats = encoder_.stats();
  const auto escaped = [&stats] { return stats.nibbles > stats.samples; };
  for (std::size_t done = 0; done < on.size && !escaped(); done += kChunk) {
    if (stats.squared_error >= bound) return stats.squared_error;
    encoder_.Encode(on.levels + done, std::min(kChunk, on.size - done), scratch_);
  }
  if (!escaped()) encoder_.Finish(scratch_);
  if (!escaped()) return stats.squared_error;
  // Codes written with no window cut short take the fewest nibbles of the
  // samples they are for, so an escape among them is one every way takes;
  // after a cut, only the count can tell.
  if (stats.forced == 0 || CountWith(steps, on, on.size + 1) > on.size) return std::nullopt;
  return ErrorUpTo(steps, on, bound);
}

std::uint64_t TableRefiner::ErrorUpTo(const VupSteps& steps, const Weighing& on,
                                      std::uint64_t bound) {
  // The error of the samples written so far only grows as more are.
  encoder_.Reset(steps, on.first_value, on.tolerance);
  for (std::size_t done = 0; done < on.size && encoder_.stats().squared_error < bound;
       done += kChunk)
    encoder_.Encode(on.levels + done, std::min(kChunk, on.size - done), scratch_);
  if (encoder_.stats().squared_error >= bound) return encoder_.stats().squared_error;
  encoder_.Finish(scratch_);
  return encoder_.stats().squared_error;
}

std::uint64_t TableRefiner::CountWith(const VupSteps& steps, const Weighing& on,
                                      std::uint64_t bound) {
  // The last whole count is kept: the final choice, the packer and the
  // carried table's comparison often ask for it again.
  const Counted key{ResidueMask(steps), on.levels, on.size, on.first_value, on.tolerance, 0};
  if (remember_ && last_count_.Same(key)) return last_count_.nibbles;
  encoder_.Reset(steps, on.first_value, on.tolerance);
  const std::uint64_t nibbles = encoder_.CountUpTo(on.levels, on.size, bound);
  if (remember_ && nibbles < bound) {
    last_count_ = key;
    last_count_.nibbles = nibbles;
  }
  return nibbles;
}

VupSteps TableRefiner::Refine(const Weighing& on, const StepCounts& input_steps,
                              const VupSteps* carried, Budget budget) {
  // A count of one nibble per sample cannot be bettered: the first table to
  // reach it is the table.
  const Scored started = StartTables(on, input_steps, carried);
  if (started.weight.nibbles <= on.size) return started.steps;
  // The swaps weigh pieces spread over the sample, so that the work stays
  // bounded whatever the input.
  const Pieces pieces = SpreadPieces(on, std::min(budget.swap_levels, kSwapLevels), kPiece);
  if (pieces.count == 0) return started.steps;
  VupSteps swapped = started.steps;
  Swaps(swapped, pieces);
  // The kicks and the annealing pay only where the table leaves many
  // escapes, not on a count within 1/64 of one nibble per sample. Each
  // goes its own way from the swapped table: the kicks serve noise, the
  // annealing periodic sounds and short inputs, and the whole sample
  // chooses between them.
  VupSteps kicked = swapped, annealed = swapped;
  if (budget.anneal_trials > 0 && started.weight.nibbles * 64 > on.size * 65) {
    const Pieces kick_pieces = SpreadPieces(on, kKickLevels, kKickLevels);
    constexpr std::size_t kKickWorkPerLevel = 512;  // levels weighed per level of the sample
    kicked = Kicks(swapped, kick_pieces,
                   std::min(kKickTrials, on.size * kKickWorkPerLevel / kKickLevels));
    // The annealing weighs fewer levels than the swaps, so that more trials
    // fit, and on a larger sample more trials, but on a short one enough
    // for it to be searched well, and fewer as it grows: a trial costs
    // about kTrialLevels levels more than its own.
    const Pieces anneal_pieces = SpreadPieces(on, kAnnealLevels, kAnnealLevels);
    // In 64 bits whatever the width of size_t, so that every processor
    // gives the same count of trials and so chooses the same table.
    // A short input's work is over the square of its size: four times as
    // much at tolerance 1, whose trials step by words (search::CountNarrow)
    // at about a third of the cost, and which needs it to find the smallest
    // table on inputs of 37 to 64 levels; twice as much above, where that
    // is enough.
    constexpr std::uint64_t kWorkPerLevel = 4096;  // levels weighed per level of the sample
    constexpr std::uint64_t kShortWork = std::uint64_t{1} << 33;
    constexpr std::uint64_t kNarrowShortWork = std::uint64_t{1} << 34;
    constexpr std::uint64_t kTrialLevels = 64;
    const std::uint64_t size = on.size;
    const std::uint64_t short_work = on.tolerance == 1 ? kNarrowShortWork : kShortWork;
    const std::uint64_t work = std::max(short_work / (size * size + 1), size * kWorkPerLevel);
    const std::uint64_t piece_levels =
        std::uint64_t{anneal_pieces.count} * anneal_pieces.length + kTrialLevels;
    const auto trials = static_cast<std::size_t>(
        std::min<std::uint64_t>(budget.anneal_trials, work / piece_levels));
    annealed = Anneal(swapped, anneal_pieces, trials, on, kAnnealSeed);
    // The budget over the square of the size gives the longest short
    // inputs the fewest trials, where a byte counts the most: they are
    // annealed again from the first annealing's table, on other trials, in
    // about the time the shorter ones take. The first annealing's table is
    // still a candidate, so this can only find a smaller file.
    if (on.size <= kAnnealAgainLevels && trials < budget.anneal_trials) {
      const VupSteps again = Anneal(annealed, anneal_pieces, trials, on, kAnnealAgainSeed);
      return FinalChoice(on, started, {&swapped, &kicked, &annealed, &again});
    }
  }
  return FinalChoice(on, started, {&swapped, &kicked, &annealed});
}

}  // namespace vup
