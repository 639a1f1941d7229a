// SPDX-License-Identifier: MIT
#include "programs/vup/encoder.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

#include "programs/vup/options.h"

namespace vup {

namespace {

constexpr std::size_t kWindowMask = PackEncoder::kSearchWindow - 1;
static_assert((PackEncoder::kSearchWindow & kWindowMask) == 0, "the window is a ring");

// Searched samples between two looks for the sample where the ways merge,
// counted from the first: the codes then do not depend on how the levels are
// cut into calls.
constexpr std::size_t kMergeInterval = 4096;

// The escape code and data nibble that set `value`: code value / 16 first
// (low nibble), then value modulo 16.
constexpr std::uint32_t EscapeBits(std::uint8_t value) {
  return static_cast<std::uint32_t>(value >> 4) | static_cast<std::uint32_t>(value & 15) << 4;
}

std::uint8_t ResidueOf(std::int8_t step) { return static_cast<std::uint8_t>(step) & kValueMask; }

}  // namespace

void PackEncoder::Reset(const VupSteps& steps, std::uint8_t first_value, std::uint8_t tolerance) {
  tolerance_ = std::min(tolerance, kMaxTolerance);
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
  search::StartAt(state_, value_);
  oldest_ = 0;
  held_ = 0;
  unmerged_ = 0;
}

void PackEncoder::PutCodes(std::uint32_t bits, unsigned count, std::uint8_t*& out) {
  bit_buffer_ |= static_cast<std::uint64_t>(bits) << bit_count_;
  bit_count_ += 4 * count;
  stats_.nibbles += count;
  while (bit_count_ >= 8) {
    *out++ = static_cast<std::uint8_t>(bit_buffer_);
    bit_buffer_ >>= 8;
    bit_count_ -= 8;
  }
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

void PackEncoder::SearchRun(const std::uint8_t* levels, std::size_t count) {
  const std::size_t newest = (oldest_ + held_) & kWindowMask;
  for (std::size_t i = 0; i < count; ++i)
    target_[newest + i] = static_cast<std::uint8_t>(levels[i] - 1) & kValueMask;
  search_->search(state_, steps_, tolerance_, target_ + newest, count, predecessor_ + newest);
  held_ += count;
}

std::uint64_t PackEncoder::CountNibbles(const std::uint8_t* levels, std::size_t pieces,
                                        std::size_t piece, std::size_t spacing) {
  constexpr std::size_t kChunk = 1024;
  std::uint8_t targets[kChunk];
  std::uint64_t nibbles = 0;
  for (std::size_t p = 0; p < pieces; ++p) {
    const std::uint8_t* start = levels + p * spacing;
    search::StartAt(state_, static_cast<std::uint8_t>(start[0] - 1) & kValueMask);
    for (std::size_t done = 1; done < piece; done += kChunk) {
      const std::size_t count = std::min(kChunk, piece - done);
      for (std::size_t i = 0; i < count; ++i)
        targets[i] = static_cast<std::uint8_t>(start[done + i] - 1) & kValueMask;
      nibbles += search_->search(state_, steps_, tolerance_, targets, count, nullptr);
    }
  }
  return nibbles;
}

std::size_t PackEncoder::Commit(std::size_t count, std::uint8_t last, std::uint8_t* out) {
  std::uint8_t* const start = out;
  path_[count - 1] = last;
  for (std::size_t j = count - 1; j > 0; --j)
    path_[j - 1] = predecessor_[(oldest_ + j) & kWindowMask][path_[j]];
  std::uint8_t from = value_;
  for (std::size_t j = 0; j < count; ++j) {
    const std::uint8_t to = path_[j];
    const std::uint8_t step = static_cast<std::uint8_t>(to - from) & kValueMask;
    const std::uint8_t code = code_of_step_[step];
    if (code != 0)
      PutCodes(code, 1, out);
    else
      PutCodes(EscapeBits(to), 2, out);
    const int target = target_[(oldest_ + j) & kWindowMask];
    const std::uint32_t miss = static_cast<std::uint32_t>(std::abs(to - target));
    stats_.largest_error = std::max(stats_.largest_error, miss);
    stats_.squared_error += miss * miss;
    stats_.steps[step]++;
    from = to;
  }
  value_ = last;
  stats_.samples += count;
  oldest_ = (oldest_ + count) & kWindowMask;
  held_ -= count;
  return static_cast<std::size_t>(out - start);
}

// The held-back samples up to the latest one through which every live value's
// cheapest way passes: no later sample can change their codes. With `force`
// and no such sample within the first half of the window, the samples held
// back are all written along the way of the cheapest value now, and the
// search goes on from that value alone.
std::size_t PackEncoder::CommitMerged(bool force, std::uint8_t* out) {
  if (held_ == 0) return 0;
  std::uint64_t values = 0;
  for (unsigned v = state_.live_low; v <= state_.live_high; ++v) values |= std::uint64_t{1} << v;
  std::size_t written = 0;
  for (std::size_t j = held_ - 1; j > 0; --j) {
    const std::uint8_t* from = predecessor_[(oldest_ + j) & kWindowMask];
    std::uint64_t before = 0;
    for (std::uint64_t rest = values; rest != 0; rest &= rest - 1)
      before |= std::uint64_t{1} << from[std::countr_zero(rest)];
    values = before;  // the values of sample j - 1 on the live ways
    if (std::has_single_bit(values)) {
      written = Commit(j, static_cast<std::uint8_t>(std::countr_zero(values)), out);
      break;
    }
  }
  if (!force || held_ <= kSearchWindow / 2) return written;
  const std::uint8_t best_value = search::CheapestValue(state_);
  written += Commit(held_, best_value, out + written);
  search::StartAt(state_, best_value);
  stats_.forced++;
  return written;
}

std::size_t PackEncoder::Encode(const std::uint8_t* levels, std::size_t length, std::uint8_t* out) {
  if (tolerance_ == 0) return EncodeExact(levels, length, out);
  std::size_t written = 0;
  while (length > 0) {
    if (held_ == kSearchWindow) written += CommitMerged(true, out + written);
    if (unmerged_ == kMergeInterval) {
      written += CommitMerged(false, out + written);
      unmerged_ = 0;
    }
    const std::size_t newest = (oldest_ + held_) & kWindowMask;
    const std::size_t count = std::min(
        {length, kSearchWindow - held_, kSearchWindow - newest, kMergeInterval - unmerged_});
    SearchRun(levels, count);
    unmerged_ += count;
    levels += count;
    length -= count;
  }
  return written;
}

std::size_t PackEncoder::Finish(std::uint8_t* out) {
  std::size_t written = 0;
  if (held_ > 0) written = Commit(held_, search::CheapestValue(state_), out);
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
