// SPDX-License-Identifier: MIT
#include "programs/vup/kernels.h"

#include <algorithm>

#include "programs/vup/kernels_paths.h"

namespace vup {

// A 0 in the table marks a step with no delta code. The value's high part is at most 3, below the
// delta codes 4 to 15, so a reader can tell an escape from a delta code. Example: from 64 to 40
// the step is 40; if its entry is 0, the value 39 gives nibbles 2 and 7.
std::size_t PutSample(const std::uint8_t* code_of_step, std::uint8_t from, std::uint8_t to,
                      std::uint8_t* nibbles) {
  const std::uint8_t code = code_of_step[static_cast<std::uint8_t>(to - from) & kValueMask];
  const std::uint8_t value = static_cast<std::uint8_t>(to - 1) & kValueMask;
  nibbles[0] = code != 0 ? code : static_cast<std::uint8_t>(value >> 4);
  nibbles[1] = value & 15;
  return code != 0 ? 1 : 2;
}

// A delta code leaves a stray second byte that the next sample overwrites. The vector paths hand
// their short blocks and tails here, with the last byte they handled as `previous`.
std::size_t ExpandCodesPlain(const std::uint8_t* code_of_step, const std::uint8_t* bytes,
                             std::size_t count, std::uint8_t previous, std::uint8_t* nibbles) {
  std::size_t position = 0;
  for (std::size_t i = 0; i < count; ++i) {
    position += PutSample(code_of_step, previous, bytes[i], nibbles + position);
    previous = bytes[i];
  }
  return position;
}

void PairNibblesPlain(const std::uint8_t* nibbles, std::size_t pairs, std::uint8_t* out) {
  for (std::size_t j = 0; j < pairs; ++j)
    out[j] = static_cast<std::uint8_t>(nibbles[2 * j] | nibbles[2 * j + 1] << 4);
}

// A level b is 1 to 64 exactly when b - 1, modulo 256, is at most 63. Whole
// chunks are checked as one maximum; only a chunk that fails is looked at
// byte by byte.
std::size_t FindNonLevelPlain(const std::uint8_t* bytes, std::size_t length) {
  constexpr std::size_t kChunk = 64;
  std::size_t i = 0;
  for (; i + kChunk <= length; i += kChunk) {
    std::uint8_t top = 0;
    for (std::size_t j = 0; j < kChunk; ++j)
      top = std::max(top, static_cast<std::uint8_t>(bytes[i + j] - 1));
    // Leaves i at the start of the failing chunk, so the loop below finds the exact index.
    if (top > kValueMask) break;
  }
  for (; i < length; ++i)
    if (static_cast<std::uint8_t>(bytes[i] - 1) > kValueMask) return i;
  return length;
}

// Each index is below 4096. Example: 10 before the block, then 12 and 11, gives steps 2 and 63 and
// the index 2 + 63 * 64 = 4034.
void PairStepsPlain(const std::uint8_t* bytes, std::size_t pairs, std::uint16_t* indexes) {
  for (std::size_t j = 0; j < pairs; ++j) {
    const std::uint8_t* pair = bytes + 2 * j;
    const unsigned first = static_cast<std::uint8_t>(pair[0] - pair[-1]) & kValueMask;
    const unsigned second = static_cast<std::uint8_t>(pair[1] - pair[0]) & kValueMask;
    indexes[j] = static_cast<std::uint16_t>(first | second << 6);
  }
}

namespace {

// Written out byte by byte, so that compilers see one 8-byte load (and a byte
// swap on a big-endian processor); a loop over the bytes is not recognised
// and costs a shift per byte.
std::uint64_t LittleEndianWord(const std::uint8_t* b) {
  return std::uint64_t{b[0]} | std::uint64_t{b[1]} << 8 | std::uint64_t{b[2]} << 16 |
         std::uint64_t{b[3]} << 24 | std::uint64_t{b[4]} << 32 | std::uint64_t{b[5]} << 40 |
         std::uint64_t{b[6]} << 48 | std::uint64_t{b[7]} << 56;
}

}  // namespace

void DigestStripe(DigestLanes& lanes, const std::uint8_t* stripe, std::size_t first_key) {
  for (std::size_t k = 0; k < kDigestLanes; ++k) {
    const std::uint64_t word = LittleEndianWord(stripe + 8 * k);
    const std::uint64_t keyed = word ^ kDigestKey.word[first_key + k];
    lanes[k ^ 1] += word;
    lanes[k] += (keyed & 0xFFFFFFFFu) * (keyed >> 32);
  }
}

void ScrambleDigestLanes(DigestLanes& lanes) {
  for (std::size_t k = 0; k < kDigestLanes; ++k) {
    const std::uint64_t lane = lanes[k];
    lanes[k] = (lane ^ lane >> 47 ^ kDigestKey.word[kDigestStripesPerBlock + k]) * kDigestScramble;
  }
}

void DigestBlocksPlain(DigestLanes& lanes, const std::uint8_t* bytes, std::size_t blocks) {
  // The lanes in locals, which the bytes' loads cannot alias, so that they
  // stay in registers.
  DigestLanes local;
  std::copy(std::begin(lanes), std::end(lanes), local);
  for (std::size_t b = 0; b < blocks; ++b, bytes += kDigestBlock) {
    for (std::size_t s = 0; s < kDigestStripesPerBlock; ++s)
      DigestStripe(local, bytes + s * kDigestStripe, s);
    ScrambleDigestLanes(local);
  }
  std::copy(std::begin(local), std::end(local), lanes);
}

namespace {

constexpr PackPath kPaths[] = {
    {VectorPath::kPlain, ExpandCodesPlain, PairNibblesPlain, FindNonLevelPlain, PairStepsPlain,
     DigestBlocksPlain},
#ifdef DISPATCH_X86_PATHS
    {VectorPath::kAvx2, ExpandCodesAvx2, PairNibblesAvx2, FindNonLevelAvx2, PairStepsAvx2,
     DigestBlocksAvx2},
    {VectorPath::kAvx512Vbmi2, ExpandCodesAvx512, PairNibblesAvx512, FindNonLevelAvx2,
     PairStepsAvx2, DigestBlocksAvx512},
#endif
};

}  // namespace

std::span<const PackPath> PackPaths() { return kPaths; }

const PackPath& ChosenPackPath() {
  // Chosen on the first call only; PackEncoder keeps the address, so the entry must outlive every
  // encoder.
  static const PackPath& chosen = ChoosePath<PackPath>(kPaths);
  return chosen;
}

}  // namespace vup
