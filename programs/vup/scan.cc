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

std::uint64_t MixWord(std::uint64_t value, std::uint64_t word) {
  value = (value ^ word) * kDigestPrime;
  return value ^ (value >> 29);
}

}  // namespace

void InputDigest::Add(const std::uint8_t* bytes, std::size_t length) {
  // Nothing to add (an empty read may come with no buffer at all, which
  // memcpy must not be given).
  if (length == 0) return;
  size_ += length;
  const PackPath& kernels = ChosenPackPath();
  if (pending_size_ > 0) {
    const std::size_t take = std::min(length, kDigestBlock - pending_size_);
    std::memcpy(pending_ + pending_size_, bytes, take);
    pending_size_ += take;
    bytes += take;
    length -= take;
    if (pending_size_ < kDigestBlock) return;
    kernels.digest_blocks(lanes_, pending_, 1);
    pending_size_ = 0;
  }
  const std::size_t blocks = length / kDigestBlock;
  kernels.digest_blocks(lanes_, bytes, blocks);
  bytes += blocks * kDigestBlock;
  length -= blocks * kDigestBlock;
  std::memcpy(pending_, bytes, length);
  pending_size_ = length;
}

std::uint64_t InputDigest::Value() const {
  DigestLanes lanes;
  std::copy(std::begin(lanes_), std::end(lanes_), lanes);
  // The pending bytes as the stripes of a block that ends with them, the
  // last one filled with zeros (the count tells them apart from real ones).
  std::uint8_t last[kDigestBlock] = {};
  std::memcpy(last, pending_, pending_size_);
  const std::size_t stripes = (pending_size_ + kDigestStripe - 1) / kDigestStripe;
  for (std::size_t s = 0; s < stripes; ++s) DigestStripe(lanes, last + s * kDigestStripe, s);
  ScrambleDigestLanes(lanes);
  std::uint64_t value = size_;
  for (std::uint64_t lane : lanes) value = MixWord(value, lane);
  return value;
}

}  // namespace vup
