// SPDX-License-Identifier: MIT
#include "programs/vup/search.h"

#include <algorithm>

namespace vup::search {

void TableSteps::Reset(const std::uint8_t* residues, std::uint8_t tolerance) {
  std::copy(residues, residues + kDeltaTableSize, residues_);
  ValueSet table = 0;
  for (std::uint8_t s : residues_) table |= Only(s);
  bytes_ = std::min<unsigned>(kValues / 8, (2u * tolerance + 1 + 7) / 8);
  for (unsigned c = 0; c < bytes_; ++c) {
    after_[c][0] = 0;
    for (unsigned b = 1; b < 256; ++b)
      after_[c][b] =
          after_[c][b & (b - 1)] | std::rotl(table, static_cast<int>(8 * c) + std::countr_zero(b));
  }
  for (unsigned v = 0; v < kValues; ++v) {
    before_[v] = Before(Only(static_cast<std::uint8_t>(v)));
    const unsigned low = v > tolerance ? v - tolerance : 0;
    const unsigned high = std::min<unsigned>(kLevelMask, v + tolerance);
    within_[v] = (~ValueSet{0} >> (kLevelMask - high)) & (~ValueSet{0} << low);
  }
}

namespace {

// The segments of a sweep, and the fewest samples of each.
constexpr std::size_t kSegments = 4;
constexpr std::size_t kShortestSegment = 256;

ValueSet SweepInTurn(const TableSteps& table, ValueSet from, const std::uint8_t* targets,
                     std::size_t count, ValueSet* sets, std::uint8_t* escaped) {
  for (std::size_t i = 0; i < count; ++i) {
    bool escape;
    from = table.Step(from, targets[i], escape);
    sets[i] = from;
    escaped[i] = escape;
  }
  return from;
}

}  // namespace

ValueSet Sweep(const TableSteps& table, ValueSet from, const std::uint8_t* targets,
               std::size_t count, ValueSet* sets, std::uint8_t* escaped) {
  if (count < kSegments * kShortestSegment)
    return SweepInTurn(table, from, targets, count, sets, escaped);
  const std::size_t length = count / kSegments;
  ValueSet reach[kSegments];
  reach[0] = from;
  // All the values within the tolerance of the sample before: a set that
  // holds the true one.
  for (std::size_t s = 1; s < kSegments; ++s) reach[s] = table.Within(targets[s * length - 1]);
  for (std::size_t i = 0; i < length; ++i) {
    for (std::size_t s = 0; s < kSegments; ++s) {
      const std::size_t at = s * length + i;
      bool escape;
      reach[s] = table.Step(reach[s], targets[at], escape);
      sets[at] = reach[s];
      escaped[at] = escape;
    }
  }
  const std::size_t tail = kSegments * length;
  SweepInTurn(table, reach[kSegments - 1], targets + tail, count - tail, sets + tail,
              escaped + tail);
  // Each segment after the first again, from the true set before it.
  ValueSet truth = reach[0];
  for (std::size_t s = 1; s < kSegments; ++s) {
    const std::size_t end = s + 1 < kSegments ? (s + 1) * length : count;
    for (std::size_t i = s * length; i < end; ++i) {
      bool escape;
      truth = table.Step(truth, targets[i], escape);
      escaped[i] = escape;
      if (truth == sets[i]) {
        truth = sets[end - 1];
        break;
      }
      sets[i] = truth;
    }
  }
  return truth;
}

}  // namespace vup::search
