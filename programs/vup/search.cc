// SPDX-License-Identifier: MIT
#include "programs/vup/search.h"

#include <algorithm>

namespace vup::search {

void TableSteps::Reset(const std::uint8_t* residues, std::uint8_t tolerance) {
  std::copy(residues, residues + kDeltaTableSize, residues_);
  ValueSet table = 0;
  for (std::uint8_t s : residues_) table |= Only(s);
  bytes_ = std::min<unsigned>(kValues / 8, (2u * tolerance + 1 + 7) / 8);
  for (unsigned c = 0; c < kValues / 8; ++c) {
    after_[c][0] = 0;
    for (unsigned b = 1; b < 256; ++b)
      after_[c][b] =
          after_[c][b & (b - 1)] | std::rotl(table, static_cast<int>(8 * c) + std::countr_zero(b));
  }
  backward_ = Before(Only(0));
  for (unsigned v = 0; v < kValues; ++v) {
    const unsigned low = v > tolerance ? v - tolerance : 0;
    const unsigned high = std::min<unsigned>(kLevelMask, v + tolerance);
    within_[v] = (~ValueSet{0} >> (kLevelMask - high)) & (~ValueSet{0} << low);
  }
}

namespace {

// The segments of a sweep, and the fewest samples of each.
constexpr std::size_t kSegments = 4;
constexpr std::size_t kShortestSegment = 256;

template <unsigned kBytes>
ValueSet SweepInTurn(const TableSteps& table, ValueSet from, const std::uint8_t* targets,
                     std::size_t count, ValueSet* sets, std::uint8_t* escaped) {
  for (std::size_t i = 0; i < count; ++i) {
    bool escape;
    from = table.StepIn<kBytes>(from, targets[i], escape);
    sets[i] = from;
    escaped[i] = escape;
  }
  return from;
}

template <unsigned kBytes>
ValueSet SweepWith(const TableSteps& table, ValueSet from, const std::uint8_t* targets,
                   std::size_t count, ValueSet* sets, std::uint8_t* escaped) {
  if (count < kSegments * kShortestSegment)
    return SweepInTurn<kBytes>(table, from, targets, count, sets, escaped);
  static_assert(kSegments == 4);
  const std::size_t length = count / kSegments;
  // All the values within the tolerance of the sample before: a set that
  // holds the true one.
  ValueSet reach0 = from, reach1 = table.Within(targets[length - 1]),
           reach2 = table.Within(targets[2 * length - 1]),
           reach3 = table.Within(targets[3 * length - 1]);
  auto step = [&](ValueSet& reach, std::size_t at) {
    bool escape;
    reach = table.StepIn<kBytes>(reach, targets[at], escape);
    sets[at] = reach;
    escaped[at] = escape;
  };
  for (std::size_t i = 0; i < length; ++i) {
    step(reach0, i);
    step(reach1, length + i);
    step(reach2, 2 * length + i);
    step(reach3, 3 * length + i);
  }
  const std::size_t tail = kSegments * length;
  SweepInTurn<kBytes>(table, reach3, targets + tail, count - tail, sets + tail, escaped + tail);
  // Each segment after the first again, from the true set before it.
  ValueSet truth = reach0;
  for (std::size_t s = 1; s < kSegments; ++s) {
    const std::size_t end = s + 1 < kSegments ? (s + 1) * length : count;
    for (std::size_t i = s * length; i < end; ++i) {
      bool escape;
      truth = table.StepIn<kBytes>(truth, targets[i], escape);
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

}  // namespace

ValueSet Sweep(const TableSteps& table, ValueSet from, const std::uint8_t* targets,
               std::size_t count, ValueSet* sets, std::uint8_t* escaped) {
  switch (table.bytes()) {
    case 1:
      return SweepWith<1>(table, from, targets, count, sets, escaped);
    case 2:
      return SweepWith<2>(table, from, targets, count, sets, escaped);
    case 3:
      return SweepWith<3>(table, from, targets, count, sets, escaped);
    default:
      return SweepWith<kValues / 8>(table, from, targets, count, sets, escaped);
  }
}

}  // namespace vup::search
