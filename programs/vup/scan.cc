// SPDX-License-Identifier: MIT
#include "programs/vup/scan.h"

#include <algorithm>
#include <cstring>

namespace vup {

std::size_t FindNonLevel(const std::uint8_t* bytes, std::size_t length) {
  return ChosenPackPath().find_non_level(bytes, length);
}

void LevelScan::Start(std::uint8_t first_byte) {
  counts_.fill(0);
  for (auto& tally : pair_tally_) std::fill(std::begin(tally), std::end(tally), 0);
  unfolded_ = 0;
  previous_ = first_byte;
}

std::size_t LevelScan::Scan(const std::uint8_t* bytes, std::size_t length) {
  const std::size_t valid = FindNonLevel(bytes, length);
  if (valid == 0) return 0;
  // Values differ as their bytes do, so a step is the bytes' difference
  // modulo 64. The first step reaches back to the byte before the block; the
  // rest go in pairs, and an odd last one alone.
  counts_[static_cast<std::uint8_t>(bytes[0] - previous_) & kValueMask]++;
  const std::size_t pairs = (valid - 1) / 2;
  constexpr std::size_t kChunk = 2048;
  std::uint16_t indexes[kChunk];
  const PackPath& kernels = ChosenPackPath();
  for (std::size_t done = 0; done < pairs; done += kChunk) {
    const std::size_t count = std::min(kChunk, pairs - done);
    kernels.pair_steps(bytes + 1 + 2 * done, count, indexes);
    std::size_t j = 0;
    for (; j + 4 <= count; j += 4) {
      pair_tally_[0][indexes[j]]++;
      pair_tally_[1][indexes[j + 1]]++;
      pair_tally_[2][indexes[j + 2]]++;
      pair_tally_[3][indexes[j + 3]]++;
    }
    for (; j < count; ++j) pair_tally_[0][indexes[j]]++;
    // A tally takes at most a quarter of the pairs plus three per chunk.
    unfolded_ += count;
    if (unfolded_ >= kFoldAfter) Fold();
  }
  if ((valid - 1) % 2 != 0)
    counts_[static_cast<std::uint8_t>(bytes[valid - 1] - bytes[valid - 2]) & kValueMask]++;
  previous_ = bytes[valid - 1];
  return valid;
}

void LevelScan::Fold() {
  // A tally's row of 64 is one second step with every first step: its sum
  // counts the second, and the rows added up count the firsts. Both loops
  // run over contiguous counters, which the compiler keeps in vectors.
  std::uint32_t by_first[kStepResidues] = {};
  for (auto& tally : pair_tally_) {
    for (std::size_t second = 0; second < kStepResidues; ++second) {
      std::uint16_t* row = tally + second * kStepResidues;
      std::uint32_t sum = 0;
      for (std::size_t first = 0; first < kStepResidues; ++first) {
        sum += row[first];
        by_first[first] += row[first];
      }
      counts_[second] += sum;
      std::fill(row, row + kStepResidues, 0);
    }
  }
  for (std::size_t first = 0; first < kStepResidues; ++first) counts_[first] += by_first[first];
  unfolded_ = 0;
}

const StepCounts& LevelScan::steps() {
  Fold();
  return counts_;
}

namespace {

constexpr std::uint64_t kDigestPrime = 0x9E3779B97F4A7C15u;

// Written out byte by byte, so that compilers see one 8-byte load (and a byte
// swap on a big-endian processor); a loop over the bytes is not recognised
// and costs a shift per byte.
std::uint64_t LittleEndianWord(const std::uint8_t* b) {
  return std::uint64_t{b[0]} | std::uint64_t{b[1]} << 8 | std::uint64_t{b[2]} << 16 |
         std::uint64_t{b[3]} << 24 | std::uint64_t{b[4]} << 32 | std::uint64_t{b[5]} << 40 |
         std::uint64_t{b[6]} << 48 | std::uint64_t{b[7]} << 56;
}

std::uint64_t MixWord(std::uint64_t lane, std::uint64_t word) {
  lane = (lane ^ word) * kDigestPrime;
  return lane ^ (lane >> 29);
}

}  // namespace

void InputDigest::Mix(const std::uint8_t* group) {
  for (int k = 0; k < 4; ++k) lane_[k] = MixWord(lane_[k], LittleEndianWord(group + 8 * k));
}

void InputDigest::Add(const std::uint8_t* bytes, std::size_t length) {
  size_ += length;
  if (pending_size_ > 0) {
    const std::size_t take = std::min(length, kGroup - pending_size_);
    std::memcpy(pending_ + pending_size_, bytes, take);
    pending_size_ += take;
    bytes += take;
    length -= take;
    if (pending_size_ < kGroup) return;
    Mix(pending_);
    pending_size_ = 0;
  }
  // The lanes in locals, so that no group waits on the last one's stores.
  std::uint64_t lane[4] = {lane_[0], lane_[1], lane_[2], lane_[3]};
  for (; length >= kGroup; bytes += kGroup, length -= kGroup)
    for (int k = 0; k < 4; ++k) lane[k] = MixWord(lane[k], LittleEndianWord(bytes + 8 * k));
  std::copy(std::begin(lane), std::end(lane), lane_);
  std::memcpy(pending_, bytes, length);
  pending_size_ = length;
}

std::uint64_t InputDigest::Value() const {
  std::uint8_t last[kGroup] = {};
  std::memcpy(last, pending_, pending_size_);
  std::uint64_t lane[4];
  for (int k = 0; k < 4; ++k) lane[k] = MixWord(lane_[k], LittleEndianWord(last + 8 * k));
  std::uint64_t value = size_;
  for (std::uint64_t l : lane) value = MixWord(value, l);
  return value;
}

}  // namespace vup
