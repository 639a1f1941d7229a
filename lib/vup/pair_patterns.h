// SPDX-License-Identifier: MIT
// vpshufb patterns that pack pairs: 8 pairs of byte slots first0, second0,
// first1, second1, ... become the first of every pair and the seconds that a
// mask marks (bit j for pair j), in order, then zeros. The decoder packs a
// code byte's one or two outputs this way, the packer an escape's two nibbles.
#ifndef VUP_PAIR_PATTERNS_H_
#define VUP_PAIR_PATTERNS_H_

#include <array>
#include <cstdint>

struct PairPatterns {
  std::array<std::array<std::uint8_t, 16>, 256> pattern;  // by mask
};

constexpr PairPatterns MakePairPatterns() {
  PairPatterns p{};
  for (unsigned mask = 0; mask < 256; ++mask) {
    unsigned k = 0;
    for (unsigned j = 0; j < 8; ++j) {
      p.pattern[mask][k++] = static_cast<std::uint8_t>(2 * j);
      if (mask >> j & 1) p.pattern[mask][k++] = static_cast<std::uint8_t>(2 * j + 1);
    }
    while (k < 16) p.pattern[mask][k++] = 0x80;  // vpshufb writes 0
  }
  return p;
}

alignas(16) inline constexpr PairPatterns kPairPatterns = MakePairPatterns();

#endif  // VUP_PAIR_PATTERNS_H_
