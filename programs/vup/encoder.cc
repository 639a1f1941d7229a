// SPDX-License-Identifier: MIT
#include "programs/vup/encoder.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

namespace vup {

namespace {

constexpr std::size_t kWindowMask = PackEncoder::kSearchWindow - 1;
static_assert((PackEncoder::kSearchWindow & kWindowMask) == 0, "the window is a ring");

// Searched samples between two looks for the sample where the ways merge,
// counted from the first: the codes then do not depend on how the levels are
// cut into calls. A look goes back kMergeDepth samples at most.
constexpr std::size_t kMergeInterval = 1024;
constexpr std::size_t kMergeDepth = 64;

// Samples a full window keeps held back when it is cut.
constexpr std::size_t kCutDepth = 64;

// Levels of a call from which the sweeps at tolerance 2 go by the rows of
// TableSteps::PrepareNarrow: building them costs about as much as sweeping
// a couple of thousand levels without.
constexpr std::size_t kNarrowLevels = 2048;

// 1 + the index of the last escape among `count` flags, or 0 when none: a
// word of flags at a time, from the end.
std::size_t LatestEscape(const std::uint8_t* escaped, std::size_t count) {
  std::size_t end = count;
  while (end >= 8) {
    std::uint64_t word;
    std::memcpy(&word, escaped + end - 8, sizeof word);
    if (word != 0) break;
    end -= 8;
  }
  while (end > 0 && escaped[end - 1] == 0) --end;
  return end;
}

}  // namespace

void PackEncoder::Reset(const VupSteps& steps, std::uint8_t first_value, std::uint8_t tolerance,
                        bool tally_steps) {
  tolerance_ = tolerance;
  tally_steps_ = tally_steps;
  std::fill(std::begin(code_of_step_), std::end(code_of_step_), 0);
  for (std::size_t k = 0; k < steps.size(); ++k) {
    steps_[k] = ResidueOf(steps[k]);
    // A residue twice in the table keeps its first code.
    if (code_of_step_[steps_[k]] == 0)
      code_of_step_[steps_[k]] = static_cast<std::uint8_t>(k + kFirstDeltaCode);
  }
  value_ = first_value & kValueMask;
  bit_buffer_ = 0;
  bit_count_ = 0;
  stats_ = PackStats{};
  counted_ = 0;
  table_.Reset(steps_, tolerance_);
  pace_ = search::SweepPace{};
  way_back_.Reset(table_);
  reach_ = search::Only(value_);
  oldest_ = 0;
  held_ = 0;
  unmerged_ = 0;
}

// Exact packing. Whatever codes are chosen, every sample after the first must
// decode to its input value, so its step modulo 64 from the sample before is
// fixed by the input. A delta code serves it exactly when that step is in the
// table, in one nibble; otherwise only an escape serves, in two. The codes
// below take the delta code wherever one serves, so for the table given the
// file holds (samples + samples whose step is not in the table) nibbles,
// rounded up to whole bytes by one padding escape when odd, and no choice of
// codes makes it shorter. The table (MostFrequentSteps of the input's steps)
// holds the 12 most frequent steps: any table serves at most 12 distinct
// steps, so no table leaves fewer samples to escapes, and as the byte count
// only grows with the nibble count, no VUP file of these samples is smaller.
std::size_t PackEncoder::EncodeExact(const std::uint8_t* levels, std::size_t length,
                                     std::uint8_t* out) {
  return WriteLevels(levels, length, out);
}

std::size_t PackEncoder::WriteLevels(const std::uint8_t* levels, std::size_t length,
                                     std::uint8_t* out) {
  // Per chunk, the codes go to a nibble array (after a nibble carried from
  // the chunk before), then are paired into bytes; an odd last nibble is
  // carried on.
  constexpr std::size_t kChunk = 4096;
  std::uint8_t nibbles[1 + 2 * kChunk + kNibbleSlack];
  std::uint8_t* const start = out;
  std::uint8_t from = static_cast<std::uint8_t>(value_ + 1);  // a byte, as the levels are
  for (std::size_t done = 0; done < length; done += kChunk) {
    const std::size_t count = std::min(kChunk, length - done);
    const std::size_t carried = bit_count_ > 0 ? 1 : 0;
    nibbles[0] = static_cast<std::uint8_t>(bit_buffer_);
    const std::size_t written =
        kernels_->expand_codes(code_of_step_, levels + done, count, from, nibbles + carried);
    from = levels[done + count - 1];
    stats_.nibbles += written;
    const std::size_t position = carried + written;
    kernels_->pair_nibbles(nibbles, position / 2, out);
    out += position / 2;
    bit_count_ = (position & 1) * 4;
    bit_buffer_ = bit_count_ > 0 ? nibbles[position - 1] : 0;
  }
  value_ = static_cast<std::uint8_t>(from - 1) & kValueMask;
  stats_.samples += length;
  return static_cast<std::size_t>(out - start);
}

void PackEncoder::Count(const std::uint8_t* levels, std::size_t length) {
  if (length >= kNarrowLevels) table_.PrepareNarrow();
  std::uint8_t targets[search::kCountLevels];
  for (std::size_t done = 0; done < length; done += search::kCountLevels) {
    const std::size_t count = std::min(search::kCountLevels, length - done);
    for (std::size_t i = 0; i < count; ++i)
      targets[i] = static_cast<std::uint8_t>(levels[done + i] - 1) & kValueMask;
    std::uint64_t escapes = 0;
    reach_ = search::CountSweep(table_, reach_, targets, count, escapes, pace_);
    counted_ += count + escapes;
  }
}

std::uint64_t PackEncoder::CountUpTo(const std::uint8_t* levels, std::size_t length,
                                     std::uint64_t bound) {
  counted_ = 0;
  for (std::size_t done = 0; done < length;) {
    const std::size_t left = length - done;
    if (counted_ + left >= bound) return counted_ + left;
    // Each level adds one escape at most: while the bound is further off
    // than the levels left, it cannot be reached.
    const std::size_t step =
        std::min(left, bound - counted_ - left > left ? search::kCountLevels : kBoundStride);
    Count(levels + done, step);
    done += step;
  }
  return counted_;
}

std::uint64_t PackEncoder::CountNibbles(const std::uint8_t* levels, std::size_t pieces,
                                        std::size_t piece, std::size_t spacing,
                                        std::uint64_t bound) {
  counted_ = 0;
  if (piece < 2) return 0;
  const std::size_t counted_levels = piece - 1;
  std::uint64_t left = std::uint64_t{pieces} * counted_levels;  // levels still to count
  for (std::size_t p = 0; p < pieces; ++p) {
    const std::uint8_t* start = levels + p * spacing;
    reach_ = search::Only(static_cast<std::uint8_t>(start[0] - 1) & kValueMask);
    for (std::size_t done = 0; done < counted_levels; done += kBoundStride) {
      if (counted_ + left >= bound) return counted_ + left;
      const std::size_t step = std::min(kBoundStride, counted_levels - done);
      Count(start + 1 + done, step);
      left -= step;
    }
  }
  return counted_;
}

// The way back from `last` into path_, as levels.
void PackEncoder::TraceBack(std::size_t count, std::uint8_t last) {
  way_back_.Segmented({sets_, target_, escaped_, oldest_, kWindowMask}, count, last, path_);
}

void PackEncoder::TallyErrors(const std::uint8_t* levels, const std::uint8_t* targets,
                              std::size_t count) {
  std::uint32_t largest = 0;
  std::uint64_t squared = 0;
  for (std::size_t j = 0; j < count; ++j) {
    const int miss = levels[j] - 1 - targets[j];
    largest = std::max(largest, static_cast<std::uint32_t>(std::abs(miss)));
    squared += static_cast<std::uint32_t>(miss * miss);
  }
  stats_.largest_error = std::max(stats_.largest_error, largest);
  stats_.squared_error += squared;
}

void PackEncoder::TallySteps(std::size_t count) {
  // Four tallies in turn, so that a run of one step (a silence, a slope)
  // does not wait on its own increments; each sample whose step has no
  // delta code takes an escape, two nibbles.
  constexpr std::size_t kTallies = 4;
  std::uint32_t tally[kTallies][kStepResidues] = {};
  std::uint8_t from = value_;
  for (std::size_t j = 0; j < count; ++j) {
    const std::uint8_t to = static_cast<std::uint8_t>(path_[j] - 1) & kValueMask;
    tally[j % kTallies][static_cast<std::uint8_t>(to - from) & kValueMask]++;
    from = to;
  }
  value_ = from;
  std::uint64_t nibbles = 0;
  for (std::size_t r = 0; r < kStepResidues; ++r) {
    const std::uint64_t taken =
        std::uint64_t{tally[0][r]} + tally[1][r] + tally[2][r] + tally[3][r];
    stats_.steps[r] += taken;
    nibbles += code_of_step_[r] != 0 ? taken : 2 * taken;
  }
  stats_.nibbles += nibbles;
  stats_.samples += count;
}

std::size_t PackEncoder::Commit(std::size_t count, std::uint8_t last, std::uint8_t* out) {
  // The oldest sample follows value_. The way is kept as levels, which the
  // codes of exact packing then write.
  TraceBack(count, last);
  // The errors over the ring's two runs, each a loop the compiler keeps in
  // vectors.
  const std::size_t first_run = std::min(count, kSearchWindow - oldest_);
  TallyErrors(path_, target_ + oldest_, first_run);
  TallyErrors(path_ + first_run, target_, count - first_run);
  std::size_t written = 0;
  if (tally_steps_)
    TallySteps(count);
  else
    written = WriteLevels(path_, count, out);
  oldest_ = (oldest_ + count) & kWindowMask;
  held_ -= count;
  return written;
}

// The held-back samples up to the latest one through which every way to the
// newest sample's set passes, found within kMergeDepth samples of the
// newest: no later sample can change their codes.
std::size_t PackEncoder::CommitMerged(std::uint8_t* out) {
  if (held_ < 2) return 0;
  table_.PrepareBefore();
  search::ValueSet ways = sets_[(oldest_ + held_ - 1) & kWindowMask];
  const std::size_t deepest = held_ > kMergeDepth ? held_ - kMergeDepth : 1;
  for (std::size_t j = held_ - 1; j >= deepest; --j) {
    // The values of sample j - 1 on the ways.
    const search::ValueSet lead =
        escaped_[(oldest_ + j) & kWindowMask] != 0 ? ~search::ValueSet{0} : table_.BeforeNear(ways);
    ways = sets_[(oldest_ + j - 1) & kWindowMask] & lead;
    if ((ways & (ways - 1)) == 0)  // one value (the set is never empty)
      return Commit(j, static_cast<std::uint8_t>(std::countr_zero(ways)), out);
  }
  return 0;
}

// The window is full and the ways have not met. The samples up to
// kCutDepth before the newest are written along the way to the value of the
// last of them nearest its input, and the newer ones keep only the ways on
// from that value. That costs nothing when those ways still reach every
// value of the newest set; otherwise it is counted as a cut, which may cost
// one nibble later. Where they reach no value of some sample (the ways
// dropped held the only steps on), all the held-back samples are written
// along the way to the newest value nearest its input, and the search goes
// on from there alone, a cut too.
std::size_t PackEncoder::Cut(std::uint8_t* out) {
  const std::size_t kept = kCutDepth;
  const std::size_t last_written = (oldest_ + held_ - kept - 1) & kWindowMask;
  const std::uint8_t from = search::Closest(sets_[last_written], target_[last_written]);
  // The newer samples' sets narrowed to the ways from `from`, which the
  // traceback then follows.
  search::ValueSet narrowed[kCutDepth];
  search::ValueSet ways = search::Only(from);
  for (std::size_t k = 0; k < kept && ways != 0; ++k) {
    const std::size_t at = (oldest_ + held_ - kept + k) & kWindowMask;
    ways = escaped_[at] != 0 ? sets_[at] : table_.After(ways) & sets_[at];
    narrowed[k] = ways;
  }
  if (ways == 0) {
    const std::uint8_t last = search::Closest(reach_, target_[(oldest_ + held_ - 1) & kWindowMask]);
    const std::size_t written = Commit(held_, last, out);
    reach_ = search::Only(last);
    stats_.forced++;
    return written;
  }
  for (std::size_t k = 0; k < kept; ++k)
    sets_[(oldest_ + held_ - kept + k) & kWindowMask] = narrowed[k];
  if (ways != reach_) stats_.forced++;
  reach_ = ways;
  return Commit(held_ - kept, from, out);
}

std::size_t PackEncoder::Encode(const std::uint8_t* levels, std::size_t length, std::uint8_t* out) {
  if (tolerance_ == 0) return EncodeExact(levels, length, out);
  if (length >= kNarrowLevels) table_.PrepareNarrow();
  std::size_t written = 0;
  while (length > 0) {
    if (held_ == kSearchWindow) written += Cut(out + written);
    const std::size_t at = (oldest_ + held_) & kWindowMask;
    const std::size_t count =
        std::min({length, kSearchWindow - held_, kSearchWindow - at, kMergeInterval - unmerged_});
    for (std::size_t i = 0; i < count; ++i)
      target_[at + i] = static_cast<std::uint8_t>(levels[i] - 1) & kValueMask;
    reach_ = search::Sweep(table_, reach_, target_ + at, count, sets_ + at, escaped_ + at, pace_);
    held_ += count;
    // An escape comes as cheaply from any value of the set before: the
    // held-back samples before the latest escape end in the one nearest
    // their newest input.
    const std::size_t escape = LatestEscape(escaped_ + at, count);
    if (escape > 0) {
      const std::size_t before = held_ - count + escape - 1;  // held-back samples before it
      if (before > 0) {
        const std::size_t newest = (oldest_ + before - 1) & kWindowMask;
        written += Commit(before, search::Closest(sets_[newest], target_[newest]), out + written);
      }
    }
    unmerged_ += count;
    levels += count;
    length -= count;
    if (unmerged_ == kMergeInterval) {
      written += CommitMerged(out + written);
      unmerged_ = 0;
    }
  }
  return written;
}

std::size_t PackEncoder::Finish(std::uint8_t* out) {
  std::size_t written = 0;
  if (held_ > 0)
    written =
        Commit(held_, search::Closest(reach_, target_[(oldest_ + held_ - 1) & kWindowMask]), out);
  // An odd last code: the escape code 0 fills the high nibble, and a
  // decoder drops an escape in the file's last nibble.
  if (bit_count_ > 0) {
    out[written++] = static_cast<std::uint8_t>(bit_buffer_ & 0x0F);
    bit_buffer_ = 0;
    bit_count_ = 0;
  }
  return written;
}

}  // namespace vup
