// SPDX-License-Identifier: MIT
// The per-sample step of the tolerance search: a min-plus step over the 64
// values, one candidate per table entry and the escape, for a run of samples.
// It comes in the plain path, which defines the result, and a path for each
// vector instruction set a processor may offer (the dispatch, lib/dispatch,
// takes the widest this one runs, once); every path gives the same costs and
// the same predecessors.
//
// A value's cost and the value itself travel as one word, cost << 6 | value,
// so that one unsigned minimum picks the cheaper way and, between equals, the
// smaller value. A cost holds the nibbles spent above the cheapest value's in
// the bits from kNibbleCost up and the squared error above the least in the
// bits below; compared as one number they order costs by nibbles first and
// error second. After every sample both parts are lowered by their least
// value over the live values, which changes no comparison: then the nibble
// part is 0 or 1 (every value is reachable by an escape, two nibbles above
// the cheapest value before, and nothing costs less than one nibble above
// it), and the error part, held below kErrorCap, leaves room for one more
// sample's error. Only ties between ways whose error differs by more than
// kErrorCap are decided by the cap; the nibble count stays exact.
#ifndef PACKER_SEARCH_H_
#define PACKER_SEARCH_H_

#include <cstddef>
#include <cstdint>
#include <span>

#include "lib/dispatch/dispatch.h"
#include "lib/vup/format.h"

namespace vup::search {

constexpr unsigned kValues = 64;
constexpr std::uint32_t kNibbleCost = 1u << 20;
constexpr std::uint32_t kErrorMask = kNibbleCost - 1;
constexpr std::uint32_t kErrorCap = 1u << 19;
constexpr std::uint32_t kDeadCost = 1u << 24;  // a value outside the tolerance
constexpr unsigned kValueBits = 6;
constexpr std::uint32_t kDeadWord = kDeadCost << kValueBits;
static_assert(kErrorCap + 63 * 63 < kNibbleCost);
static_assert(kDeadCost > 4 * kNibbleCost);
static_assert((std::uint64_t{kDeadCost} + 2 * kNibbleCost) << kValueBits <
              (std::uint64_t{1} << 32));

// The words of the values, each at its value and again 64 further on, so that
// the values one table step below a run of values are one contiguous read
// wherever the run starts; the rest of the buffer is room for whole vectors.
// Values outside [live_low, live_high] hold kDeadWord.
// `best` is the word of the cheapest live value, the one an escape comes
// from: of the values whose cost before the lowering was least, the smallest.
struct State {
  alignas(64) std::uint32_t words[3 * kValues + 16];
  std::uint32_t best = 0;
  std::uint8_t live_low = 0, live_high = 0;
};

// Resets `state` to the one live value `value` at cost 0.
void StartAt(State& state, std::uint8_t value);

// The cheapest live value: the one `best` names.
std::uint8_t CheapestValue(const State& state);

// The predecessor rows: row i receives, for every value within the tolerance
// of targets[i], the value of the sample before on its cheapest way. A form
// path may write up to kRowSlack bytes past a row's 64 (into the row after, or the
// padding after the last row), never at a live value of a later sample.
constexpr std::size_t kRowSlack = 64;
using Row = std::uint8_t[kValues];

struct SearchPath {
  VectorPath path;
  // For each of `count` samples with the value targets[i] (0 to 63): the
  // cheapest way to end in each value within `tolerance` of the target is
  // either an escape from the cheapest value before (two nibbles) or a delta
  // code from the value one table step below (one nibble); `steps` holds the
  // 12 table steps modulo 64. With `rows` null no predecessors are kept.
  // Returns the nibbles the cheapest way grew by over the samples.
  std::uint64_t (*search)(State& state, const std::uint8_t* steps, std::uint8_t tolerance,
                          const std::uint8_t* targets, std::size_t count, Row* rows);
};

// Every path built in, the plain one first and the widest last.
std::span<const SearchPath> SearchPaths();

// The widest of SearchPaths that the dispatch allows here.
const SearchPath& ChosenSearchPath();

}  // namespace vup::search

#endif  // PACKER_SEARCH_H_
