// SPDX-License-Identifier: MIT
// Sample files of levels built for the packer's tests: random walks, sines,
// walks with noise, and inputs whose blocks are unlike each other.
#ifndef TESTLIB_LEVEL_SIGNALS_H_
#define TESTLIB_LEVEL_SIGNALS_H_

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "programs/vup/scan.h"

namespace vup::signals {

using Bytes = std::vector<std::uint8_t>;

// A first byte of any value, then levels that move by up to `spread`.
inline Bytes Random(std::size_t size, std::uint32_t seed, int spread) {
  std::mt19937 random(seed);
  Bytes b = {static_cast<std::uint8_t>(random())};
  int level = 32;
  while (b.size() < size) {
    level += static_cast<int>(random() % (2 * spread + 1)) - spread;
    level = std::clamp(level, 1, 64);
    b.push_back(static_cast<std::uint8_t>(level));
  }
  return b;
}

inline Bytes Sine(std::size_t size, double period, double phase = 0) {
  Bytes b;
  for (std::size_t i = 0; i < size; ++i)
    b.push_back(static_cast<std::uint8_t>(
        1 + std::lround(31.5 + 31.5 * std::sin(6.283185307179586 *
                                               (static_cast<double>(i) + phase) / period))));
  return b;
}

// Walks by a few large steps, each sample then moved by up to one level:
// the input's own steps are many, but within a tolerance of 1 a table of the
// walk's steps serves every sample.
inline Bytes NoisyWalk(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  const int walk[] = {-9, -4, 0, 4, 9};
  Bytes b = {33};
  int base = 32;
  while (b.size() < size) {
    base = std::clamp(base + walk[random() % 5], 1, 62);
    b.push_back(static_cast<std::uint8_t>(base + static_cast<int>(random() % 3)));
  }
  return b;
}

// Blocks of pass 1 that differ from the rest: every `period`th block of
// kPackBlockSize levels holds `odd`, the others `usual`.
inline Bytes EveryNthBlock(std::size_t blocks, std::size_t period, const Bytes& odd,
                           const Bytes& usual) {
  Bytes b = {usual[0]};
  for (std::size_t k = 0; k < blocks; ++k) {
    const Bytes& from = k % period == 0 ? odd : usual;
    // from[0] is a first byte, not always a level.
    for (std::size_t i = 0; i < kPackBlockSize; ++i)
      b.push_back(from[1 + (k * kPackBlockSize + i) % (from.size() - 1)]);
  }
  return b;
}

// Walks by steps of 4 to 9.
inline Bytes MidSteps(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  Bytes b = {33};
  int level = 32, direction = 1;
  while (b.size() < size) {
    const int step = 4 + static_cast<int>(random() % 6);
    if (level + direction * step < 1 || level + direction * step > 64) direction = -direction;
    level += direction * step;
    b.push_back(static_cast<std::uint8_t>(level));
  }
  return b;
}

// The table sample's blocks (the first halves of the even ones, at a
// tolerance of 1, for 96 blocks) jump by large steps; the rest walks by steps of
// 4 to 9: a table tuned on the sample fits the rest badly.
inline Bytes SampleUnlikeTheRest() {
  const Bytes jumps = Random(kPackBlockSize, 27, 63);
  const Bytes walk = MidSteps(kPackBlockSize, 28);
  Bytes b = {33};
  for (std::size_t k = 0; k < 96; ++k)
    for (std::size_t i = 0; i < kPackBlockSize; ++i)
      b.push_back(k % 2 == 0 && i < kPackBlockSize / 2 ? jumps[1 + i]
                                                       : walk[1 + i % (kPackBlockSize - 1)]);
  return b;
}

// A sine of period 8 in every third block, a noisy walk in the others: at
// a tolerance of 2 the table tuned on the sample beats exact packing on it
// by far, and on the whole input by less than the input's own steps do.
inline Bytes SineEveryThirdBlock() {
  return EveryNthBlock(86, 3, Sine(kPackBlockSize, 2.1 + 59 * 0.1),
                       NoisyWalk(kPackBlockSize, 2513767948u));
}

// 64 blocks whose levels walk by steps picked by a hash of their offset:
// by one set of steps in the table's sample (the first halves of the even
// blocks), by another in the rest of the input up to its `switch_at`th
// level there, by the first again after it; and four silences, each longer
// than the search's window and ending in a step of 2, that the table tuned
// on the sample serves only by cutting the window, at a nibble more than
// its count. At a tolerance of 1 with `switch_at` 266042 the input's own
// steps count within a byte of the tuned table: the byte its codes take
// over its count decides between them.
inline Bytes CutsDecideTheTable(std::size_t switch_at = 266042) {
  constexpr std::size_t kBlocks = 64, kSampled = 4096, kSilence = 17000, kAfter = 600;
  constexpr int kSampleSteps[] = {0, 6, -6, 10, -10, 14, -14, 18, -18, 22, -22};
  constexpr int kOtherSteps[] = {0, 3, -3, 5, -5, 7, -7, 11, -11, 13, -13};
  constexpr std::size_t kSteps = std::size(kSampleSteps);
  const std::size_t levels = kBlocks * kPackBlockSize;
  auto hash = [](std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
  };
  Bytes b = {33};
  int level = 32;
  std::size_t outside = 0;  // levels outside the sample so far
  for (std::size_t i = 0; i < levels; ++i) {
    const std::size_t offset = i % kPackBlockSize;
    const bool sampled = i / kPackBlockSize % 2 == 0 && offset < kSampled;
    if (!sampled) ++outside;
    bool silent = false;
    for (std::size_t s = 1; s <= 4; ++s) {
      const std::size_t start = levels - s * (kSilence + kAfter + 3000);
      if (i == start) level = 30;
      if (i == start + kSilence) level = 32;
      silent = silent || (i >= start && i < start + kSilence + kAfter);
    }
    if (silent) {
      b.push_back(static_cast<std::uint8_t>(level));
      continue;
    }
    if (sampled && offset == 0) level = 32;
    const int* steps = sampled || outside >= switch_at ? kSampleSteps : kOtherSteps;
    const int step = steps[hash(i * 1315423911ull + 1) % kSteps];
    level =
        std::clamp(level + step >= 1 && level + step <= 64 ? level + step : level - step, 1, 64);
    b.push_back(static_cast<std::uint8_t>(level));
  }
  return b;
}

}  // namespace vup::signals

#endif  // TESTLIB_LEVEL_SIGNALS_H_
