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
// A table step as the residue modulo 64 that it moves a value by.
constexpr std::uint8_t ResidueOf(std::int8_t step) {
  return static_cast<std::uint8_t>(step) & kValueMask;
}

// Room `expand_codes` may write beyond the nibbles it returns.
constexpr std::size_t kNibbleSlack = 64;

// The input digest (scan.h) works on stripes of eight 64-bit words, read as
// little-endian on every processor, one word into each of eight 64-bit
// lanes, and on blocks of 16 stripes, after each of which every lane is
// scrambled. Word k of a stripe, w, adds lo32(w ^ key) * hi32(w ^ key) to
// lane k and w itself to lane k ^ 1, with the key word at the stripe's
// place in its block (the stripe's number plus k), so that no word's change
// is lost in a product that comes out 0 and words that trade places change
// the lanes. The scramble, lane := (lane ^ lane >> 47 ^ key word 16 + k) *
// kDigestScramble, maps lanes one to one and makes the blocks' order count.
// Every multiply is 32 by 32 bits into 64 (the scramble's as two of them),
// which vector units do four or eight at a time.
constexpr std::size_t kDigestLanes = 8;
constexpr std::size_t kDigestStripe = 8 * kDigestLanes;
constexpr std::size_t kDigestStripesPerBlock = 16;
constexpr std::size_t kDigestBlock = kDigestStripe * kDigestStripesPerBlock;
constexpr std::uint64_t kDigestScramble = 0x9E3779B1u;  // odd: the multiply is one to one
using DigestLanes = std::uint64_t[kDigestLanes];

// The key words: splitmix64's sequence from a fixed seed, 16 + 8 of them
// (the stripes of a block reach words 0 to 22, the scramble 16 to 23).
struct DigestKey {
  std::uint64_t word[kDigestStripesPerBlock + kDigestLanes];
};
constexpr DigestKey MakeDigestKey() {
  DigestKey key{};
  std::uint64_t state = 0x243F6A8885A308D3u;
  for (std::uint64_t& word : key.word) {
    state += 0x9E3779B97F4A7C15u;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    word = z ^ (z >> 31);
  }
  return key;
}
inline constexpr DigestKey kDigestKey = MakeDigestKey();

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
  // The `blocks` whole digest blocks at `bytes` (kDigestBlock bytes each)
  // taken into `lanes`, each block's stripes and then its scramble.
  void (*digest_blocks)(DigestLanes& lanes, const std::uint8_t* bytes, std::size_t blocks);
};

// The plain forms of one stripe (key words from `first_key` on) and of the
// scramble, which the digest also uses at its end, on the bytes that fill no
// block.
void DigestStripe(DigestLanes& lanes, const std::uint8_t* stripe, std::size_t first_key);
void ScrambleDigestLanes(DigestLanes& lanes);

// Every path built in, the plain one first and the widest last.
std::span<const PackPath> PackPaths();

// The path the packer uses: the widest of PackPaths that the dispatch allows
// here.
const PackPath& ChosenPackPath();

}  // namespace vup

#endif  // PACKER_KERNELS_H_
