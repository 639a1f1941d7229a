// SPDX-License-Identifier: MIT
#include "programs/vup/search.h"

#include <algorithm>

#include "programs/vup/search_paths.h"

namespace vup::search {

namespace {

void SetWord(State& state, unsigned value, std::uint32_t word) {
  state.words[value] = word;
  state.words[value + kValues] = word;
}

std::uint32_t Normalized(std::uint32_t cost, std::uint32_t least_nibbles,
                         std::uint32_t least_error) {
  return ((cost & ~kErrorMask) - least_nibbles) |
         std::min((cost & kErrorMask) - least_error, kErrorCap);
}

}  // namespace

std::uint64_t SearchPlain(State& state, const std::uint8_t* steps, std::uint8_t tolerance,
                          const std::uint8_t* targets, std::size_t count, Row* rows) {
  std::uint64_t total = 0;
  std::uint32_t next[kValues];
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t best = state.best;
    const int target = targets[i];
    const int low = std::max(0, target - tolerance);
    const int high = std::min<int>(kValueMask, target + tolerance);
    std::uint32_t least_nibbles = kDeadCost, least_error = kDeadCost, least_word = kDeadWord;
    for (int to = low; to <= high; ++to) {
      std::uint32_t way = kDeadWord;
      for (std::size_t k = 0; k < kDeltaTableSize; ++k)
        way = std::min(way, state.words[(to - steps[k]) & kValueMask]);
      way = std::min(way + kDeltaWord, best + kEscapeWord);
      const int miss = to - target;
      const std::uint32_t cost = (way >> kValueBits) + static_cast<std::uint32_t>(miss * miss);
      next[to] = cost;
      if (rows != nullptr) rows[i][to] = static_cast<std::uint8_t>(way & kWordValueMask);
      least_nibbles = std::min(least_nibbles, cost & ~kErrorMask);
      least_error = std::min(least_error, cost & kErrorMask);
      least_word = std::min(least_word, cost << kValueBits | static_cast<std::uint32_t>(to));
    }
    for (unsigned v = state.live_low; v <= state.live_high; ++v) SetWord(state, v, kDeadWord);
    for (int to = low; to <= high; ++to)
      SetWord(state, static_cast<unsigned>(to),
              Normalized(next[to], least_nibbles, least_error) << kValueBits |
                  static_cast<std::uint32_t>(to));
    state.best = Normalized(least_word >> kValueBits, least_nibbles, least_error) << kValueBits |
                 (least_word & kWordValueMask);
    state.live_low = static_cast<std::uint8_t>(low);
    state.live_high = static_cast<std::uint8_t>(high);
    total += least_nibbles / kNibbleCost;
  }
  return total;
}

namespace {

constexpr SearchPath kPaths[] = {
    {VectorPath::kPlain, SearchPlain},
#ifdef DISPATCH_X86_PATHS
    {VectorPath::kAvx2, SearchAvx2},
    {VectorPath::kAvx512Vbmi, SearchAvx512},
#endif
};

}  // namespace

void StartAt(State& state, std::uint8_t value) {
  std::fill(std::begin(state.words), std::end(state.words), kDeadWord);
  SetWord(state, value, value);
  state.best = value;
  state.live_low = state.live_high = value;
}

std::uint8_t CheapestValue(const State& state) {
  return static_cast<std::uint8_t>(state.best & kWordValueMask);
}

std::span<const SearchPath> SearchPaths() { return kPaths; }

const SearchPath& ChosenSearchPath() {
  static const SearchPath& chosen = ChoosePath<SearchPath>(kPaths);
  return chosen;
}

}  // namespace vup::search
