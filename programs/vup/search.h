// SPDX-License-Identifier: MIT
// The tolerance search's step: the min-plus step over the 64 values of a
// sample, one candidate per table entry and the escape, with the 64 values
// as the 64 bits of one word.
//
// The fewest nibbles in which the samples so far can end in a value, less
// the fewest over all values, is 0 or 1: every value within the tolerance
// is reachable by an escape, two nibbles above the cheapest value before,
// and nothing costs less than one nibble above it. A value one nibble above
// the fewest never serves a later sample better than an escape from a value
// at the fewest does, so only the values at the fewest are kept: a set.
// The next sample's set is then the values within the tolerance of its input
// that one table step leads to from the set; where there are none, the
// sample escapes, and every value within the tolerance is in the set, two
// nibbles further on. Such a step is a dozen rotations of one word whatever
// the tolerance, on every processor alike.
#ifndef PACKER_SEARCH_H_
#define PACKER_SEARCH_H_

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "lib/vup/format.h"

namespace vup::search {

constexpr unsigned kValues = 64;

// Values 0 to 63 as bits 0 to 63.
using ValueSet = std::uint64_t;

constexpr ValueSet Only(std::uint8_t value) { return ValueSet{1} << value; }

// The values within `tolerance` of `target`.
constexpr ValueSet WithinOf(std::uint8_t target, unsigned tolerance) {
  const unsigned low = target > tolerance ? target - tolerance : 0;
  const unsigned high = std::min<unsigned>(kLevelMask, target + tolerance);
  return (~ValueSet{0} >> (kLevelMask - high)) & (~ValueSet{0} << low);
}

// The fewest nibbles of `count` samples after the value `from`, sample i
// taking a value of `within[i]`, with the table steps `residues`; or a count
// of `bound` or more as soon as it is sure to reach it (each sample left
// costs one nibble at least). The sweep's count
// by one rotation per table step and sample, with no table built: for short
// inputs weighed against many tables, where building one costs more than
// the samples.
inline std::uint64_t CountByRotations(const std::uint8_t* residues, std::uint8_t from,
                                      const ValueSet* within, std::size_t count,
                                      std::uint64_t bound) {
  ValueSet set = Only(from);
  std::uint64_t nibbles = 0;
  std::size_t i = 0;
  for (; i < count && nibbles + (count - i) < bound; ++i) {
    ValueSet after = 0;
    for (std::size_t k = 0; k < kDeltaTableSize; ++k) after |= std::rotl(set, residues[k]);
    const ValueSet to = after & within[i];
    nibbles += to == 0 ? 2 : 1;
    set = to == 0 ? within[i] : to;
  }
  return nibbles + (count - i);
}

// At tolerance 1 a set spans three values at most. Kept relative to the
// lowest value within the tolerance of its input, a sample's step from the
// set before (three bits) depends on the move of that lowest value from the
// one before (modulo 64), on the table only through its residues from the
// move less 2 to the move plus 2 (the window, five bits), and on whether the
// new input is at an end of the range (two values within the tolerance, not
// three). The steps of the eight sets for one window and end are one word,
// a byte each: the set after times 8, and 64 for an escape. A step then
// waits on a shift and a mask alone, and the word on nothing before it.
struct NarrowWords {
  std::uint64_t word[32][2];
  constexpr NarrowWords() : word() {
    for (unsigned window = 0; window < 32; ++window)
      for (unsigned end = 0; end < 2; ++end) {
        const unsigned within = end == 0 ? 0b111 : 0b011;
        for (unsigned bits = 0; bits < 8; ++bits) {
          // A value j above the lowest before leads to the values of the
          // window's residues, moved by j.
          unsigned to = 0;
          for (unsigned j = 0; j < 3; ++j)
            if ((bits >> j & 1) != 0) to |= window >> (2 - j) & 0b111;
          to &= within;
          const std::uint64_t step = to == 0 ? within << kSetShift | kEscape : to << kSetShift;
          word[window][end] |= step << (8 * bits);
        }
      }
  }
  // A step's byte: the set after, shifted by kSetShift (kSet its bits),
  // which is also the shift to its own byte in the next word, and kEscape.
  static constexpr unsigned kSetShift = 3;
  static constexpr std::uint64_t kSet = 0b111 << kSetShift;
  static constexpr std::uint64_t kEscape = 64;
  static constexpr bool Escapes(std::uint64_t step) { return (step & kEscape) != 0; }
  // The window a move's step reads of the table of residues `table`: its
  // residues from the move less 2 to the move plus 2, as five bits.
  static unsigned Window(ValueSet table, unsigned move) {
    return static_cast<unsigned>(std::rotr(table, static_cast<int>(move) - 2) & 31);
  }
  // The word for the table of residues `table` and a move and end.
  std::uint64_t Of(ValueSet table, unsigned move, unsigned end) const {
    return word[Window(table, move)][end];
  }
};
inline constexpr NarrowWords kNarrowWords;

// CountByRotations at tolerance 1 by kNarrowWords, for the table of
// residues `table`: `moves[i]` is the lowest value within the tolerance of
// sample i's input less the one of the sample before (for the first, less
// `from`), modulo 64, and `ends[i]` 1 where that input is at an end of the
// range, else 0.
inline std::uint64_t CountNarrow(ValueSet table, const std::uint8_t* moves,
                                 const std::uint8_t* ends, std::size_t count, std::uint64_t bound) {
  std::uint64_t shift = 1 << NarrowWords::kSetShift, nibbles = 0;  // the set of `from` alone
  std::size_t i = 0;
  for (; i < count && nibbles + (count - i) < bound; ++i) {
    const std::uint64_t step = kNarrowWords.Of(table, moves[i], ends[i]) >> shift;
    shift = step & NarrowWords::kSet;
    nibbles += NarrowWords::Escapes(step) ? 2 : 1;
  }
  return nibbles + (count - i);
}

// A delta table and a tolerance as operations on sets.
class TableSteps {
 public:
  // `residues` are the 12 table steps modulo 64 (a residue may repeat).
  void Reset(const std::uint8_t* residues, std::uint8_t tolerance);

  // The values one table step leads to from a value of `from`, a non-empty
  // set within the tolerance of one value (as every set of the search is):
  // looked up a byte of the set at a time from its lowest value on.
  ValueSet After(ValueSet from) const {
    switch (bytes_) {
      case 1:
        return AfterIn<1>(from);
      case 2:
        return AfterIn<2>(from);
      case 3:
        return AfterIn<3>(from);
      default:
        return AfterIn<kValues / 8>(from);
    }
  }
  // The same where the set spans kBytes bytes at most (bytes() of them).
  template <unsigned kBytes>
  ValueSet AfterIn(ValueSet from) const {
    return Spanned<kBytes>(after_, from);
  }
  unsigned bytes() const { return bytes_; }
  // Sets spanning up to this many bytes are looked up in as many, wider
  // ones in all eight.
  static constexpr unsigned kSpannedCases = 3;

  // The same for a set kept relative to a value of its own, bit k standing
  // for that value + k: the values after it, relative to the same value.
  template <unsigned kBytes>
  ValueSet AfterRelative(ValueSet bits) const {
    ValueSet to = after_[0][bits & 0xFF];
    for (unsigned c = 1; c < kBytes; ++c) to |= after_[c][bits >> (8 * c) & 0xFF];
    return to;
  }
  // The lowest value within the tolerance of `target`, and the values within
  // it relative to that one.
  std::uint8_t Low(std::uint8_t target) const { return low_[target]; }
  ValueSet RelativeWithin(std::uint8_t target) const { return relative_within_[target]; }
  // The values from which one table step leads to a value of `to`.
  ValueSet Before(ValueSet to) const {
    return Union([to](std::uint8_t s) { return std::rotr(to, s); });
  }
  // Before(to) for a non-empty set within the tolerance of one value, as
  // every set of the search is: looked up as After is, once PrepareBefore
  // has built the lookup for the table of the last Reset.
  void PrepareBefore();
  ValueSet BeforeNear(ValueSet to) const {
    switch (bytes_) {
      case 1:
        return Spanned<1>(before_, to);
      case 2:
        return Spanned<2>(before_, to);
      case 3:
        return Spanned<3>(before_, to);
      default:
        return Spanned<kValues / 8>(before_, to);
    }
  }
  // At tolerance 1 a sweep steps by the words of kNarrowWords. At
  // tolerance 2 a set spans five values, and the steps of its 32 sets for
  // one move (of the lowest value within the tolerance) and end (see
  // kNarrowWords) are a row of bytes: the set after, and 32 for an escape,
  // each entry twice (for the set with and without the 32), so that the
  // byte of one step is where the next is looked up. PrepareNarrow builds
  // them for the table of the last Reset, where that pays: for long sweeps.
  void PrepareNarrow();
  // Whether sweeps go by words or rows.
  bool narrow() const { return span_ == 3 || rows_ready_; }
  unsigned span() const { return span_; }
  int tolerance() const { return tolerance_; }
  // The residues of the last Reset, as bits.
  ValueSet residues() const { return residue_mask_; }
  // At tolerance 1, the input value `target`'s lowest value within the
  // tolerance, times 2, plus 1 at an end of the range: less 2 times the
  // lowest value before, modulo kNarrowWordCount, it is the index of the
  // move's word in NarrowWord, which Reset takes from kNarrowWords for the
  // table.
  std::uint8_t NarrowCode(std::uint8_t target) const { return narrow_code_[target]; }
  std::uint64_t NarrowWord(unsigned index) const { return narrow_[index]; }
  // The row of the same, at tolerance 2.
  const std::uint8_t* NarrowRow(std::uint8_t low_before, std::uint8_t target) const {
    return rows_[(low_[target] - low_before) & kLevelMask][end_[target]];
  }
  static constexpr unsigned kNarrowWordCount = 2 * kValues;
  static constexpr unsigned kRowEscape = 32;
  // Before(Only(value)): the table's steps turned back, moved to `value`.
  ValueSet Before(std::uint8_t value) const { return std::rotl(backward_, value); }
  // The values within the tolerance of `target`.
  ValueSet Within(std::uint8_t target) const { return within_[target]; }

  // One sample's step from the set `from` to the sample of input value
  // `target`: the new set; `escape` tells whether it costs two nibbles, not
  // one.
  ValueSet Step(ValueSet from, std::uint8_t target, bool& escape) const {
    return StepIn<kValues / 8>(from, target, escape);
  }
  template <unsigned kBytes>
  ValueSet StepIn(ValueSet from, std::uint8_t target, bool& escape) const {
    const ValueSet within = Within(target);
    const ValueSet to = AfterIn<kBytes>(from) & within;
    escape = to == 0;
    return escape ? within : to;
  }

 private:
  using Lookup = ValueSet[kValues / 8][256];
  // The union over the values of `from` of a set moved to each, looked up a
  // byte of `from` at a time from its lowest value on in `lookup`, whose
  // entry [c][b] is the union for the values 8 c + j of the bits j of b.
  template <unsigned kBytes>
  static ValueSet Spanned(const Lookup& lookup, ValueSet from) {
    // The top bit keeps the count defined and changes no non-empty set's
    // lowest value.
    const int low = std::countr_zero(from | Only(kLevelMask));
    const ValueSet bits = from >> low;
    ValueSet to = lookup[0][bits & 0xFF];
    for (unsigned c = 1; c < kBytes; ++c) to |= lookup[c][bits >> (8 * c) & 0xFF];
    return std::rotl(to, low);
  }
  // Builds `lookup` for the set `moved` (moved to 0), up to the entries a
  // set spanning span_ values indexes.
  void Build(ValueSet moved, Lookup& lookup) const;

  // The union of moved(s) over the table steps, as a tree: the search waits
  // on it every sample.
  template <typename Moved>
  ValueSet Union(Moved moved) const {
    static_assert(kDeltaTableSize == 12);
    const std::uint8_t* r = residues_;
    const ValueSet a = (moved(r[0]) | moved(r[1])) | (moved(r[2]) | moved(r[3]));
    const ValueSet b = (moved(r[4]) | moved(r[5])) | (moved(r[6]) | moved(r[7]));
    const ValueSet c = (moved(r[8]) | moved(r[9])) | (moved(r[10]) | moved(r[11]));
    return (a | b) | c;
  }

  std::uint8_t residues_[kDeltaTableSize] = {};
  ValueSet residue_mask_ = 0;
  // after_[c][b]: the values one table step leads to from the values 8 c + j
  // for the bits j of b; bytes_ of them span 2 tolerance + 1 values.
  Lookup after_ = {};
  unsigned span_ = 1;   // values a set spans at most
  unsigned bytes_ = 1;  // bytes such a set spans
  // The same for the values before a set, built only when asked for.
  Lookup before_ = {};
  bool before_ready_ = false;
  std::uint64_t narrow_[kNarrowWordCount] = {};
  ValueSet narrow_mask_ = 0;  // the residues narrow_ was taken for, once valid
  bool narrow_valid_ = false;
  std::uint8_t narrow_code_[kValues] = {};
  std::uint8_t rows_[kValues][3][2 * kRowEscape] = {};
  bool rows_ready_ = false;
  // Per input value, how many fewer values than span_ are within the
  // tolerance: 0 but at the ends of the range.
  std::uint8_t end_[kValues] = {};
  ValueSet backward_ = 0;  // the values -s of the steps s
  int tolerance_ = -1;     // of within_, low_ and relative_within_; -1: none yet
  ValueSet within_[kValues] = {};
  std::uint8_t low_[kValues] = {};
  ValueSet relative_within_[kValues] = {};
};

// Whether sweeps cut into segments have paid: with some tables the sets
// from the guess never agree with the true ones (steps that are all
// multiples of 2 N + 1 keep a level's way apart from the others'), and the
// segments are searched twice. Such a sweep makes the next few go whole.
struct SweepPace {
  unsigned whole = 0;  // sweeps still to go whole
};

// The sets of `count` samples of input values `targets` after the set
// `from`: sets[i], and escaped[i] (0 or 1) whether sample i escapes; returns
// the last set. A long run is cut into segments searched side by side, so
// that no sample waits on the one before it: each after the first starts
// from the set of all values within the tolerance, whose sets then hold the
// true ones, and is searched again from the true set only until the two
// agree.
ValueSet Sweep(const TableSteps& table, ValueSet from, const std::uint8_t* targets,
               std::size_t count, ValueSet* sets, std::uint8_t* escaped, SweepPace& pace);

// Sweep's count alone: the last set, with the escapes among the `count`
// samples added to `escapes`; no set is kept per sample. The segments
// after the first are searched again from the true set only until it
// meets the guessed one at one of the samples whose guessed set was kept,
// every kCountCheck of them.
ValueSet CountSweep(const TableSteps& table, ValueSet from, const std::uint8_t* targets,
                    std::size_t count, std::uint64_t& escapes, SweepPace& pace);
constexpr std::size_t kCountCheck = 8;
// Levels CountSweep cuts into segments at a time, which bounds the guessed
// sets it keeps; a caller's own chunks of this many are swept in one run.
constexpr std::size_t kCountLevels = 4096;

// Sweep's definition, one Step after another from `from`: the reference
// its fast forms are tested against.
inline ValueSet SweepPlain(const TableSteps& table, ValueSet from, const std::uint8_t* targets,
                           std::size_t count, ValueSet* sets, std::uint8_t* escaped) {
  for (std::size_t i = 0; i < count; ++i) {
    bool escape;
    from = table.Step(from, targets[i], escape);
    sets[i] = from;
    escaped[i] = escape;
  }
  return from;
}

// The value of the non-empty `set` nearest to `target`, the lower of two as
// near.
// Without branches: a traceback waits on it every sample, and which side
// wins varies. The distance down is the count of zeros above the target's
// bit once it is moved to the top (64 with no value at or below the
// target), the distance up the count below the bit after it moved to the
// bottom (64 with no value above).
inline std::uint8_t Closest(ValueSet set, std::uint8_t target) {
  const ValueSet down_bits = set << (kLevelMask - target);
  const ValueSet up_bits = set >> target >> 1;
  const int down = std::countl_zero(down_bits | 1) + (down_bits == 0);
  const int up = std::countr_zero(up_bits | Only(kLevelMask)) + 1;
  return static_cast<std::uint8_t>(up < down ? target + up : target - down);
}

}  // namespace vup::search

#endif  // PACKER_SEARCH_H_
