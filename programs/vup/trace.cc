// SPDX-License-Identifier: MIT
#include "programs/vup/trace.h"

namespace vup::search {

void WayBack::Reset(const TableSteps& table) {
  // The lookup of the nearest values depends on the table's steps and the
  // tolerance alone: a table search weighs one table again and again.
  const ValueSet backward = table.Before(std::uint8_t{0});
  if (backward != backward_ || table.tolerance() != tolerance_) ready_ = false;
  table_ = &table;
  backward_ = backward;
  tolerance_ = table.tolerance();
  in_turn_ = 0;
}

void WayBack::Build() {
  // Built on first use: the table search resets the encoder for every
  // table it weighs and traces back with none of them.
  if (tolerance_ == 1) {
    const ValueSet residues = table_->residues();
    for (unsigned move = 0; move < kValues; ++move)
      for (unsigned input = 0; input < 2; ++input) {
        const unsigned window = NarrowWords::Window(residues, move);
        narrow_[move][input] = kNarrowBackWords.word[window][input];
        narrow_[kValues + move][input] = kNarrowBackWords.word[NarrowBackWords::kAllFive][input];
      }
  }
  for (unsigned t = 0; t < kValues; ++t)
    for (unsigned v = 0; v < kValues; ++v) {
      const ValueSet lead =
          table_->Within(static_cast<std::uint8_t>(t)) & std::rotl(backward_, static_cast<int>(v));
      nearest_[t][v] = lead == 0 ? 0 : Closest(lead, static_cast<std::uint8_t>(t));
    }
  ready_ = true;
}

template <bool kByRule>
void WayBack::OneAfterAnother(const HeldSamples& held, std::size_t count, std::uint8_t last,
                              std::uint8_t* path) const {
  const Rule rule = RuleNow();
  const HeldSamples samples = held;
  std::uint8_t value = last;
  path[count - 1] = static_cast<std::uint8_t>(value + 1);
  for (std::size_t j = count - 1; j > 0; --j) {
    const Into into = IntoOf(samples, j);
    value = kByRule ? rule.ByRule(into, value) : rule.ByKind(into, value);
    path[j - 1] = static_cast<std::uint8_t>(value + 1);
  }
}

void WayBack::InTurn(const HeldSamples& held, std::size_t count, std::uint8_t last,
                     std::uint8_t* path) {
  OneAfterAnother<true>(held, count, last, path);
}

// Whether the kinds of step change often along the way: then branches on
// them would miss every few samples, and the rule alone, with none, is
// faster. Judged on a few pairs of adjacent samples spread over the way.
bool WayBack::Mixed(const HeldSamples& held, std::size_t count) const {
  constexpr std::size_t kPairs = 32;
  constexpr unsigned kMixedChanges = 3;  // about one pair in ten
  const Rule rule = RuleNow();
  unsigned changes = 0;
  for (std::size_t p = 0; p < kPairs; ++p) {
    const std::size_t j = 1 + p * (count - 2) / kPairs;
    changes += rule.KindOf(IntoOf(held, j)) != rule.KindOf(IntoOf(held, j + 1)) ? 1 : 0;
  }
  return changes >= kMixedChanges;
}

void WayBack::NarrowInTurn(const HeldSamples& held, std::size_t count, std::uint8_t last,
                           std::uint8_t* path) const {
  const HeldSamples samples = held;
  const TableSteps& table = *table_;
  const std::uint64_t(*const words)[2] = narrow_;
  // The way is kept relative to the lowest value within the tolerance of
  // each sample's input.
  std::size_t at = (samples.oldest + count - 1) & samples.mask;
  unsigned low = table.Low(samples.targets[at]);
  unsigned r = last - low;
  path[count - 1] = static_cast<std::uint8_t>(last + 1);
  for (std::size_t j = count - 1; j > 0; --j) {
    const std::size_t before = (at - 1) & samples.mask;
    const std::uint8_t target = samples.targets[before];
    const unsigned low_before = table.Low(target);
    const unsigned move = (low - low_before) & kLevelMask;
    const std::uint64_t word = words[move + kValues * samples.escaped[at]][target - low_before];
    const auto bits = static_cast<unsigned>(samples.sets[before] >> low_before);
    r = static_cast<unsigned>(word >> NarrowBackWords::Shift(bits, r) & NarrowBackWords::kValue);
    path[j - 1] = static_cast<std::uint8_t>(low_before + r + 1);
    low = low_before;
    at = before;
  }
}

void WayBack::Segmented(const HeldSamples& held, std::size_t count, std::uint8_t last,
                        std::uint8_t* path) {
  if (count < kStretches * kShortestStretch || in_turn_ > 0) {
    // Too short to cut, or cut in vain lately: in turn, with the shortcuts
    // (at tolerance 1 by words, which need none).
    if (in_turn_ > 0) --in_turn_;
    if (!ready_) Build();
    if (tolerance_ == 1)
      NarrowInTurn(held, count, last, path);
    else
      OneAfterAnother<false>(held, count, last, path);
    return;
  }
  // Only the shortcuts read the lookup of the nearest values.
  const bool mixed = Mixed(held, count);
  if (!mixed && !ready_) Build();
  const std::size_t again = mixed ? SegmentedWith<true>(held, count, last, path)
                                  : SegmentedWith<false>(held, count, last, path);
  if (again > count / kMostAgain) in_turn_ = kInTurnAfterMisses;
}

template <bool kByRule>
std::size_t WayBack::SegmentedWith(const HeldSamples& held, std::size_t count, std::uint8_t last,
                                   std::uint8_t* path) const {
  const Rule rule = RuleNow();
  const HeldSamples samples = held;
  auto before = [&](std::size_t j, std::uint8_t value) {
    const Into into = IntoOf(samples, j);
    return kByRule ? rule.ByRule(into, value) : rule.ByKind(into, value);
  };
  static_assert(kStretches == 4);
  // Stretch w holds samples w * length to its start (w + 1) * length - 1;
  // the newest stretch also takes the samples after 4 * length, traced
  // first, so that its start is known.
  const std::size_t length = count / kStretches;
  std::uint8_t v3 = last;
  path[count - 1] = static_cast<std::uint8_t>(v3 + 1);
  for (std::size_t j = count - 1; j >= kStretches * length; --j) {
    v3 = before(j, v3);
    path[j - 1] = static_cast<std::uint8_t>(v3 + 1);
  }
  // The older stretches start from the value of their set nearest its
  // input.
  auto guess = [&](std::size_t start) {
    const std::size_t at = (samples.oldest + start) & samples.mask;
    const std::uint8_t value = Closest(samples.sets[at], samples.targets[at]);
    path[start] = static_cast<std::uint8_t>(value + 1);
    return value;
  };
  std::uint8_t v0 = guess(length - 1), v1 = guess(2 * length - 1), v2 = guess(3 * length - 1);
  for (std::size_t i = length - 1; i > 0; --i) {
    // Sample i - 1 of each stretch, on from sample i.
    v0 = before(i, v0);
    v1 = before(length + i, v1);
    v2 = before(2 * length + i, v2);
    v3 = before(3 * length + i, v3);
    path[i - 1] = static_cast<std::uint8_t>(v0 + 1);
    path[length + i - 1] = static_cast<std::uint8_t>(v1 + 1);
    path[2 * length + i - 1] = static_cast<std::uint8_t>(v2 + 1);
    path[3 * length + i - 1] = static_cast<std::uint8_t>(v3 + 1);
  }
  // Each older stretch again from its true start, newest first, until it
  // meets the way guessed: from there on the two are the same.
  std::size_t again = 0;
  for (std::size_t w = kStretches - 1; w > 0; --w) {
    const std::size_t start = w * length - 1, end = (w - 1) * length;
    std::uint8_t value = before(start + 1, static_cast<std::uint8_t>(path[start + 1] - 1));
    for (std::size_t j = start; value != path[j] - 1; --j) {
      path[j] = static_cast<std::uint8_t>(value + 1);
      ++again;
      if (j == end) break;
      value = before(j, value);
    }
  }
  return again;
}

}  // namespace vup::search
