// SPDX-License-Identifier: MIT
// The per-sample work of exact packing: the steps of pass 1 two at a time,
// the codes of a block of levels, one nibble per byte, and the pairing of
// nibbles into code bytes. Each comes in a path for each vector instruction
// set a processor may offer (the dispatch, lib/dispatch, takes the widest
// this one runs, once) and the plain path for every processor; all paths give
// the same result.
#ifndef PACKER_KERNELS_H_
#define PACKER_KERNELS_H_

#include <cstddef>
#include <cstdint>
#include <span>

#include "lib/dispatch/dispatch.h"
#include "lib/vup/format.h"

namespace vup {

// A sample's value, its level - 1 modulo 64, is the low six bits.
constexpr std::uint8_t kValueMask = kLevelMask;

// Room `expand_codes` may write beyond the nibbles it returns.
constexpr std::size_t kNibbleSlack = 64;

struct PackPath {
  VectorPath path;
  // For each of `count` bytes b after the byte `previous`: the delta code
  // code_of_step[(b - previous) % 64] when it is not 0, otherwise the escape
  // code and data nibble of the value (b - 1) % 64, one nibble per byte of
  // `nibbles` (room for 2 * count + kNibbleSlack). Returns the nibbles.
  std::size_t (*expand_codes)(const std::uint8_t* code_of_step, const std::uint8_t* bytes,
                              std::size_t count, std::uint8_t previous, std::uint8_t* nibbles);
  // out[j] = nibbles[2j] | nibbles[2j + 1] << 4 for j < pairs.
  void (*pair_nibbles)(const std::uint8_t* nibbles, std::size_t pairs, std::uint8_t* out);
  // The index of the first byte that is not a player level 1 to 64, or
  // `length` when all are.
  std::size_t (*find_non_level)(const std::uint8_t* bytes, std::size_t length);
  // For j < pairs, the steps modulo 64 into bytes[2j] and into bytes[2j + 1]
  // as first | second << 6; bytes[-1] is read.
  void (*pair_steps)(const std::uint8_t* bytes, std::size_t pairs, std::uint16_t* indexes);
};

// Every path built in, the plain one first and the widest last.
std::span<const PackPath> PackPaths();

// The path the packer uses: the widest of PackPaths that the dispatch allows
// here.
const PackPath& ChosenPackPath();

}  // namespace vup

#endif  // PACKER_KERNELS_H_
