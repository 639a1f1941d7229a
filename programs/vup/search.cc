// SPDX-License-Identifier: MIT
#include "programs/vup/search.h"

#include <algorithm>

namespace vup::search {

void TableSteps::Reset(const std::uint8_t* residues, std::uint8_t tolerance) {
  std::copy(residues, residues + kDeltaTableSize, residues_);
  ValueSet table = 0;
  for (std::uint8_t s : residues_) table |= Only(s);
  residue_mask_ = table;
  span_ = std::min(kValues, 2u * tolerance + 1);
  bytes_ = (span_ + 7) / 8;
  if (span_ == 3) {
    // A move's words take the residues within 2 of it: only the moves near
    // a residue that changed are taken again (a table search's trial
    // changes an entry or two).
    ValueSet moves = narrow_valid_ ? 0 : ~ValueSet{0};
    for (ValueSet changed = narrow_mask_ ^ table; changed != 0; changed &= changed - 1)
      moves |= std::rotl(ValueSet{0b11111}, std::countr_zero(changed) - 2);
    for (; moves != 0; moves &= moves - 1) {
      const auto move = static_cast<unsigned>(std::countr_zero(moves));
      for (unsigned end = 0; end < 2; ++end)
        narrow_[move << 1 | end] = kNarrowWords.Of(table, move, end);
    }
    narrow_mask_ = table;
    narrow_valid_ = true;
  }
  Build(table, after_);
  backward_ = Before(Only(0));
  before_ready_ = false;
  rows_ready_ = false;
  // The rest depends on the tolerance alone, which a search keeps.
  if (tolerance == tolerance_) return;
  tolerance_ = tolerance;
  for (unsigned v = 0; v < kValues; ++v) {
    within_[v] = WithinOf(static_cast<std::uint8_t>(v), tolerance);
    low_[v] = static_cast<std::uint8_t>(std::countr_zero(within_[v]));
    relative_within_[v] = within_[v] >> low_[v];
    end_[v] = static_cast<std::uint8_t>(span_ - static_cast<unsigned>(std::popcount(within_[v])));
    narrow_code_[v] = static_cast<std::uint8_t>(low_[v] << 1 | (end_[v] != 0 ? 1 : 0));
  }
}

void TableSteps::Build(ValueSet moved, Lookup& lookup) const {
  // Only the bytes the lookups take are built (up to three, the bytes a set
  // spans, then all eight), and of each only the entries a set spanning
  // span_ values can index: the table search resets a table for every
  // trial, on inputs as short as a dozen levels, and at tolerance 1 a set
  // takes 8 entries of 256.
  const unsigned built = bytes_ <= kSpannedCases ? bytes_ : kValues / 8;
  for (unsigned c = 0; c < built; ++c) {
    const unsigned bits = span_ > 8 * c ? std::min(8u, span_ - 8 * c) : 0;
    lookup[c][0] = 0;
    for (unsigned b = 1; b < 1u << bits; ++b)
      lookup[c][b] =
          lookup[c][b & (b - 1)] | std::rotl(moved, static_cast<int>(8 * c) + std::countr_zero(b));
  }
}

void TableSteps::PrepareNarrow() {
  if (rows_ready_ || span_ != 5) return;
  // At either end of the range, `end` fewer values from the lowest on.
  for (unsigned move = 0; move < kValues; ++move)
    for (unsigned end = 0; end <= span_ / 2; ++end) {
      const ValueSet within = (ValueSet{1} << (span_ - end)) - 1;
      for (unsigned bits = 0; bits < 1u << span_; ++bits) {
        const ValueSet to = std::rotr(AfterRelative<1>(bits), static_cast<int>(move)) & within;
        const auto step = static_cast<std::uint8_t>(to == 0 ? within | kRowEscape : to);
        rows_[move][end][bits] = rows_[move][end][bits | kRowEscape] = step;
      }
    }
  rows_ready_ = true;
}

void TableSteps::PrepareBefore() {
  if (before_ready_) return;
  Build(backward_, before_);
  before_ready_ = true;
}

namespace {

// The segments of a sweep, and the fewest samples of each. Short: the table
// search weighs its trials on pieces of a few hundred levels, one sweep a
// piece, and a guessed segment's sets mostly meet the true ones within a
// few samples, so even a quarter of such a piece pays for its second look.
constexpr std::size_t kSegments = 4;
constexpr std::size_t kShortestSegment = 32;

// A set as the sweeps keep it: relative to the lowest value within the
// tolerance of its sample's input, so that a step waits on a lookup, a
// rotation by an amount the inputs alone give, and a mask.
struct Reach {
  ValueSet bits;
  std::uint8_t low;
};

Reach ReachOf(ValueSet set) {
  const auto low = static_cast<std::uint8_t>(std::countr_zero(set | Only(kLevelMask)));
  return {set >> low, low};
}

// One sample's step: whether it escapes.
template <unsigned kBytes>
inline bool StepOn(const TableSteps& table, Reach& reach, std::uint8_t target) {
  const std::uint8_t low = table.Low(target);
  const ValueSet within = table.RelativeWithin(target);
  const ValueSet to =
      std::rotr(table.AfterRelative<kBytes>(reach.bits), (low - reach.low) & kLevelMask) & within;
  const bool escape = to == 0;
  reach.bits = escape ? within : to;
  reach.low = low;
  return escape;
}

template <unsigned kBytes>
inline void StepReach(const TableSteps& table, Reach& reach, std::uint8_t target, ValueSet& set,
                      std::uint8_t& escaped) {
  escaped = StepOn<kBytes>(table, reach, target);
  set = reach.bits << reach.low;
}

template <unsigned kBytes>
void SweepInTurn(const TableSteps& table, Reach& reach, const std::uint8_t* targets,
                 std::size_t count, ValueSet* sets, std::uint8_t* escaped) {
  for (std::size_t i = 0; i < count; ++i)
    StepReach<kBytes>(table, reach, targets[i], sets[i], escaped[i]);
}

// A sweep at tolerance 1 by the words of kNarrowWords, one
// sample after another; `shift` is 8 times the set's bits. With `sets`,
// each sample's set and escape is kept too.
template <bool kKeep>
Reach NarrowSweep(const TableSteps& table, Reach reach, const std::uint8_t* targets,
                  std::size_t count, ValueSet* sets, std::uint8_t* escaped,
                  std::uint64_t& escapes) {
  constexpr unsigned kSetShift = NarrowWords::kSetShift;
  std::uint64_t shift = reach.bits << kSetShift, found = 0;
  unsigned before = reach.low << 1;  // 2 times the lowest value before
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned code = table.NarrowCode(targets[i]);
    const std::uint64_t step =
        table.NarrowWord((code - before) % TableSteps::kNarrowWordCount) >> shift;
    shift = step & NarrowWords::kSet;
    const bool escape = NarrowWords::Escapes(step);
    found += escape ? 1 : 0;
    before = code & ~1u;
    if constexpr (kKeep) {
      sets[i] = (shift >> kSetShift) << (code >> 1);
      escaped[i] = escape ? 1 : 0;
    }
  }
  escapes += found;
  return {shift >> kSetShift, static_cast<std::uint8_t>(before >> 1)};
}

// The same at tolerance 2 by the rows of TableSteps::PrepareNarrow.
template <bool kKeep>
Reach RowSweep(const TableSteps& table, Reach reach, const std::uint8_t* targets, std::size_t count,
               ValueSet* sets, std::uint8_t* escaped, std::uint64_t& escapes) {
  constexpr unsigned kBits = TableSteps::kRowEscape - 1;
  auto step = static_cast<unsigned>(reach.bits);  // the set's bits, and kRowEscape for an escape
  std::uint64_t found = 0;
  std::uint8_t low = reach.low;
  for (std::size_t i = 0; i < count; ++i) {
    step = table.NarrowRow(low, targets[i])[step];
    const unsigned escape = step / TableSteps::kRowEscape;
    found += escape;
    low = table.Low(targets[i]);
    if constexpr (kKeep) {
      sets[i] = ValueSet{step & kBits} << low;
      escaped[i] = static_cast<std::uint8_t>(escape);
    }
  }
  escapes += found;
  return {step & kBits, low};
}

// A narrow sweep, where the table has its words or rows.
template <bool kKeep>
Reach NarrowOrRows(const TableSteps& table, Reach reach, const std::uint8_t* targets,
                   std::size_t count, ValueSet* sets, std::uint8_t* escaped,
                   std::uint64_t& escapes) {
  return table.span() == 3
             ? NarrowSweep<kKeep>(table, reach, targets, count, sets, escaped, escapes)
             : RowSweep<kKeep>(table, reach, targets, count, sets, escaped, escapes);
}

// Sweeps that go whole after one whose segments did not agree.
constexpr unsigned kWholeAfterMisses = 16;

template <unsigned kBytes>
ValueSet SweepWith(const TableSteps& table, ValueSet from, const std::uint8_t* targets,
                   std::size_t count, ValueSet* sets, std::uint8_t* escaped, SweepPace& pace) {
  if (count == 0) return from;
  Reach truth = ReachOf(from);
  if (kBytes == 1 && table.narrow()) {
    std::uint64_t escapes = 0;
    NarrowOrRows<true>(table, truth, targets, count, sets, escaped, escapes);
    return sets[count - 1];
  }
  if (count < kSegments * kShortestSegment || pace.whole > 0) {
    if (pace.whole > 0) --pace.whole;
    SweepInTurn<kBytes>(table, truth, targets, count, sets, escaped);
    return sets[count - 1];
  }
  static_assert(kSegments == 4);
  const std::size_t length = count / kSegments;
  // All the values within the tolerance of the sample before: a set that
  // holds the true one.
  auto guess = [&](std::size_t before) {
    return Reach{table.RelativeWithin(targets[before]), table.Low(targets[before])};
  };
  Reach reach1 = guess(length - 1), reach2 = guess(2 * length - 1), reach3 = guess(3 * length - 1);
  for (std::size_t i = 0; i < length; ++i) {
    StepReach<kBytes>(table, truth, targets[i], sets[i], escaped[i]);
    const std::size_t at1 = length + i, at2 = 2 * length + i, at3 = 3 * length + i;
    StepReach<kBytes>(table, reach1, targets[at1], sets[at1], escaped[at1]);
    StepReach<kBytes>(table, reach2, targets[at2], sets[at2], escaped[at2]);
    StepReach<kBytes>(table, reach3, targets[at3], sets[at3], escaped[at3]);
  }
  const std::size_t tail = kSegments * length;
  SweepInTurn<kBytes>(table, reach3, targets + tail, count - tail, sets + tail, escaped + tail);
  // Each segment after the first again, from the true set before it.
  for (std::size_t s = 1; s < kSegments; ++s) {
    const std::size_t end = s + 1 < kSegments ? (s + 1) * length : count;
    bool met = false;
    for (std::size_t i = s * length; i < end && !met; ++i) {
      const ValueSet guessed = sets[i];
      StepReach<kBytes>(table, truth, targets[i], sets[i], escaped[i]);
      met = sets[i] == guessed;
    }
    if (met)
      truth = ReachOf(sets[end - 1]);
    else
      pace.whole = kWholeAfterMisses;
  }
  return sets[count - 1];
}

template <unsigned kBytes>
std::uint64_t CountInTurn(const TableSteps& table, Reach& reach, const std::uint8_t* targets,
                          std::size_t count) {
  std::uint64_t escapes = 0;
  for (std::size_t i = 0; i < count; ++i) escapes += StepOn<kBytes>(table, reach, targets[i]);
  return escapes;
}

// SweepWith's count, for a run of at most kCountLevels samples.
template <unsigned kBytes>
Reach CountRun(const TableSteps& table, Reach truth, const std::uint8_t* targets, std::size_t count,
               std::uint64_t& escapes, SweepPace& pace) {
  if (count < kSegments * kShortestSegment || pace.whole > 0) {
    if (pace.whole > 0) --pace.whole;
    escapes += CountInTurn<kBytes>(table, truth, targets, count);
    return truth;
  }
  static_assert(kSegments == 4);
  const std::size_t length = count / kSegments;
  const std::size_t checks = length / kCountCheck;
  auto guess = [&](std::size_t before) {
    return Reach{table.RelativeWithin(targets[before]), table.Low(targets[before])};
  };
  Reach reach[kSegments] = {truth, guess(length - 1), guess(2 * length - 1), guess(3 * length - 1)};
  std::uint64_t found[kSegments] = {};  // escapes so far
  // The guessed sets of the segments after the first at every kCountCheck
  // samples, and their escapes up to there.
  constexpr std::size_t kMostChecks = kCountLevels / kSegments / kCountCheck;
  ValueSet kept[kSegments - 1][kMostChecks];
  std::uint64_t kept_found[kSegments - 1][kMostChecks];
  auto step_all = [&](std::size_t i) {
    found[0] += StepOn<kBytes>(table, reach[0], targets[i]);
    found[1] += StepOn<kBytes>(table, reach[1], targets[length + i]);
    found[2] += StepOn<kBytes>(table, reach[2], targets[2 * length + i]);
    found[3] += StepOn<kBytes>(table, reach[3], targets[3 * length + i]);
  };
  std::size_t i = 0;
  for (std::size_t c = 0; c < checks; ++c) {
    for (std::size_t k = 0; k < kCountCheck; ++k) step_all(i++);
    for (std::size_t s = 1; s < kSegments; ++s) {
      kept[s - 1][c] = reach[s].bits;
      kept_found[s - 1][c] = found[s];
    }
  }
  for (; i < length; ++i) step_all(i);
  const std::size_t tail = kSegments * length;
  found[3] += CountInTurn<kBytes>(table, reach[3], targets + tail, count - tail);
  // Each segment after the first again, from the true set before it, until
  // it meets the guessed set (at the same sample, so of the same low value:
  // the same bits): from there on the two are the same.
  escapes += found[0];
  truth = reach[0];
  for (std::size_t s = 1; s < kSegments; ++s) {
    const std::uint8_t* at = targets + s * length;
    const std::uint8_t* const end = s + 1 < kSegments ? at + length : targets + count;
    std::uint64_t again = 0;
    bool met = false;
    for (std::size_t c = 0; c < checks && !met; ++c) {
      again += CountInTurn<kBytes>(table, truth, at, kCountCheck);
      at += kCountCheck;
      met = truth.bits == kept[s - 1][c];
      if (met) {
        escapes += again + found[s] - kept_found[s - 1][c];
        truth = reach[s];
      }
    }
    if (!met) {
      escapes += again + CountInTurn<kBytes>(table, truth, at, static_cast<std::size_t>(end - at));
      pace.whole = kWholeAfterMisses;
    }
  }
  return truth;
}

template <unsigned kBytes>
ValueSet CountSweepWith(const TableSteps& table, ValueSet from, const std::uint8_t* targets,
                        std::size_t count, std::uint64_t& escapes, SweepPace& pace) {
  if (count == 0) return from;
  Reach reach = ReachOf(from);
  if (kBytes == 1 && table.narrow()) {
    reach = NarrowOrRows<false>(table, reach, targets, count, nullptr, nullptr, escapes);
    return reach.bits << reach.low;
  }
  for (std::size_t done = 0; done < count; done += kCountLevels)
    reach = CountRun<kBytes>(table, reach, targets + done, std::min(kCountLevels, count - done),
                             escapes, pace);
  return reach.bits << reach.low;
}

}  // namespace

ValueSet CountSweep(const TableSteps& table, ValueSet from, const std::uint8_t* targets,
                    std::size_t count, std::uint64_t& escapes, SweepPace& pace) {
  switch (table.bytes()) {
    case 1:
      return CountSweepWith<1>(table, from, targets, count, escapes, pace);
    case 2:
      return CountSweepWith<2>(table, from, targets, count, escapes, pace);
    case 3:
      return CountSweepWith<3>(table, from, targets, count, escapes, pace);
    default:
      return CountSweepWith<kValues / 8>(table, from, targets, count, escapes, pace);
  }
}

ValueSet Sweep(const TableSteps& table, ValueSet from, const std::uint8_t* targets,
               std::size_t count, ValueSet* sets, std::uint8_t* escaped, SweepPace& pace) {
  switch (table.bytes()) {
    case 1:
      return SweepWith<1>(table, from, targets, count, sets, escaped, pace);
    case 2:
      return SweepWith<2>(table, from, targets, count, sets, escaped, pace);
    case 3:
      return SweepWith<3>(table, from, targets, count, sets, escaped, pace);
    default:
      return SweepWith<kValues / 8>(table, from, targets, count, sets, escaped, pace);
  }
}

}  // namespace vup::search
