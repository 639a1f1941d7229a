// SPDX-License-Identifier: MIT
// kernels_bench: times every path of NORMIFY's kernels, of the packer's
// kernels and of the VUP decoder that runs on this processor, on 64 MiB taken
// as 8192 blocks of 8192 bytes each (the blocks the tools hand them, hot in
// the cache), and prints the best of five runs in nanoseconds per input byte.
// NORMIFY and the decoder get random bytes; the packer gets player levels
// that move by small steps, as sound does, with a jump now and then.
//
// Built as the CMake target kernels_bench (-O2 as the tools, no -march) and
// run by bench/kernels.sh.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "lib/dispatch/dispatch.h"
#include "lib/vup/decoder.h"
#include "programs/normify/kernels.h"
#include "programs/vup/kernels.h"

namespace {

using normify::ByteTable;
using normify::ChosenNormifyPath;
using normify::NormifyPath;
using normify::NormifyPaths;
using vup::ChosenPackPath;
using vup::kNibbleSlack;
using vup::PackPath;
using vup::PackPaths;

constexpr std::size_t kBlock = 8192;
constexpr std::size_t kBlocks = 8192;  // 64 MiB in all
constexpr int kRuns = 5;

// The blocks differ so that no run sees one block only; each is read from
// the cache like the tools' input block. One byte before the first is
// readable, as the packer's pair_steps reads bytes[-1].
constexpr std::size_t kDistinctBlocks = 8;

std::uint8_t out[2 * kBlock + kNibbleSlack];
std::uint8_t nibbles[2 * kBlock + kNibbleSlack];
std::uint16_t indexes[kBlock / 2];

double BestNanosecondsPerByte(const std::function<void(const std::uint8_t*)>& run_block,
                              const std::vector<std::uint8_t>& input) {
  double best = 1e30;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t b = 0; b < kBlocks; ++b)
      run_block(input.data() + 1 + (b % kDistinctBlocks) * kBlock);
    const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count() / (kBlock * kBlocks));
  }
  return best;
}

void PrintTime(const char* what, VectorPath path, bool runs, double ns, bool chosen) {
  if (!runs) {
    std::printf("%-15s %-19s %10s\n", what, PathName(path), "n/a");
    return;
  }
  std::printf("%-15s %-19s %10.3f%s\n", what, PathName(path), ns, chosen ? "  (chosen)" : "");
}

}  // namespace

int main() {
  std::mt19937 random(1);
  std::vector<std::uint8_t> input(1 + kDistinctBlocks * kBlock);
  for (auto& b : input) b = static_cast<std::uint8_t>(random());
  std::vector<std::uint8_t> levels(input.size());
  std::uint8_t level = 32;
  for (auto& b : levels) {
    const unsigned r = random() % 64;
    level = r == 0 ? static_cast<std::uint8_t>(1 + random() % 64)
                   : static_cast<std::uint8_t>(std::clamp<int>(level + int(r % 5) - 2, 1, 64));
    b = level;
  }
  ByteTable table;
  for (int b = 0; b < 256; ++b) table[b] = static_cast<std::uint8_t>(b * 63 / 255 + 1);
  std::uint8_t sink = 0;

  std::printf("%-35s %10s\n", "kernel (8192-byte blocks)", "ns/byte");
  for (const NormifyPath& path : NormifyPaths()) {
    const bool runs = PathRunsHere(path.path);
    const bool chosen = &path == &ChosenNormifyPath();
    double scan = 0, map = 0;
    if (runs) {
      scan = BestNanosecondsPerByte(
          [&](const std::uint8_t* block) {
            std::uint8_t min = 255, max = 0;
            path.scan_range(block, kBlock, 0x80, min, max);
            sink = static_cast<std::uint8_t>(sink + min + max);
          },
          input);
      map = BestNanosecondsPerByte(
          [&](const std::uint8_t* block) {
            path.map_block(block, kBlock, table, out);
            sink = static_cast<std::uint8_t>(sink + out[kBlock - 1]);
          },
          input);
    }
    PrintTime("normify pass 1,", path.path, runs, scan, chosen);
    PrintTime("normify pass 2,", path.path, runs, map, chosen);
  }

  // The audio path's kernels on the same bytes taken as 16-bit values: a
  // block of 8192 bytes is 2048 stereo frames, or 4096 mono samples (the
  // rounding: 4096 floats, the last samples as the resampler would give them).
  constexpr std::size_t kSamples = kBlock / 2;
  static normify::SampleLevels sample_levels;
  for (std::size_t i = 0; i < sample_levels.size(); ++i)
    sample_levels[i] = static_cast<std::uint8_t>(1 + i * 64 / sample_levels.size());
  std::int16_t mono[kSamples];
  // The audio kernels read the bytes as 16-bit values, through a copy.
  const auto as_samples = [](const std::uint8_t* block, std::int16_t* samples) {
    std::memcpy(samples, block, kBlock);
  };
  static std::int16_t samples[kSamples];
  for (const NormifyPath& path : NormifyPaths()) {
    const bool runs = PathRunsHere(path.path);
    const bool chosen = &path == &ChosenNormifyPath();
    double mix = 0, scan = 0, map = 0;
    if (runs) {
      mix = BestNanosecondsPerByte(
          [&](const std::uint8_t* block) {
            as_samples(block, samples);
            path.mix_to_mono(samples, kSamples / 2, 2, mono);
            sink = static_cast<std::uint8_t>(sink + mono[kSamples / 2 - 1]);
          },
          input);
      scan = BestNanosecondsPerByte(
          [&](const std::uint8_t* block) {
            as_samples(block, samples);
            std::int16_t min = 32767, max = -32768;
            path.scan_samples(samples, kSamples, min, max);
            sink = static_cast<std::uint8_t>(sink + min + max);
          },
          input);
      map = BestNanosecondsPerByte(
          [&](const std::uint8_t* block) {
            as_samples(block, samples);
            path.map_samples(samples, kSamples, sample_levels, out);
            sink = static_cast<std::uint8_t>(sink + out[kSamples - 1]);
          },
          input);
    }
    double round = 0;
    if (runs) {
      static float resampled[kSamples];
      for (std::size_t i = 0; i < kSamples; ++i)
        resampled[i] = static_cast<float>(samples[i]) / normify::kResampledScale + 0.3f / 32768;
      round = BestNanosecondsPerByte(
          [&](const std::uint8_t*) {
            path.round_samples(resampled, kSamples, -32768, 32767, mono);
            sink = static_cast<std::uint8_t>(sink + mono[kSamples - 1]);
          },
          input);
    }
    PrintTime("audio mix 2 ch,", path.path, runs, mix, chosen);
    PrintTime("audio rounding,", path.path, runs, round, chosen);
    PrintTime("audio range,", path.path, runs, scan, chosen);
    PrintTime("audio levels,", path.path, runs, map, chosen);
  }
  std::printf(
      "(audio rows: per byte of 16-bit input; mix, range and levels count a copy of the block)\n");

  // The packer's delta codes: steps -2 to +2 have codes, the rest escape.
  std::uint8_t code_of_step[64] = {};
  const int kCoded[] = {1, 2, 62, 63};
  for (std::size_t k = 0; k < 4; ++k) code_of_step[kCoded[k]] = static_cast<std::uint8_t>(4 + k);
  for (const PackPath& path : PackPaths()) {
    const bool runs = PathRunsHere(path.path);
    const bool chosen = &path == &ChosenPackPath();
    double steps = 0, codes = 0, pairs = 0, check = 0, digest = 0;
    if (runs) {
      steps = BestNanosecondsPerByte(
          [&](const std::uint8_t* block) {
            path.pair_steps(block, kBlock / 2, indexes);
            sink = static_cast<std::uint8_t>(sink + indexes[kBlock / 2 - 1]);
          },
          levels);
      codes = BestNanosecondsPerByte(
          [&](const std::uint8_t* block) {
            sink = static_cast<std::uint8_t>(
                sink + path.expand_codes(code_of_step, block, kBlock, block[-1], nibbles));
          },
          levels);
      pairs = BestNanosecondsPerByte(
          [&](const std::uint8_t*) {
            path.pair_nibbles(nibbles, kBlock, out);
            sink = static_cast<std::uint8_t>(sink + out[kBlock - 1]);
          },
          levels);
      check = BestNanosecondsPerByte(
          [&](const std::uint8_t* block) {
            sink = static_cast<std::uint8_t>(sink + path.find_non_level(block, kBlock));
          },
          levels);
      digest = BestNanosecondsPerByte(
          [&](const std::uint8_t* block) {
            vup::DigestLanes lanes = {};
            path.digest_blocks(lanes, block, kBlock / vup::kDigestBlock);
            sink = static_cast<std::uint8_t>(sink + lanes[0]);
          },
          levels);
    }
    PrintTime("vup pass 1,", path.path, runs, steps, chosen);
    PrintTime("vup codes,", path.path, runs, codes, chosen);
    PrintTime("vup pairing,", path.path, runs, pairs, chosen);
    PrintTime("vup level check", path.path, runs, check, chosen);
    PrintTime("vup digest,", path.path, runs, digest, chosen);
  }

  std::uint8_t steps[kDeltaTableSize];
  for (auto& s : steps) s = static_cast<std::uint8_t>(random());
  auto time_decoding = [&](auto decode) {
    VupDecoder decoder(steps, 7);
    return BestNanosecondsPerByte(
        [&](const std::uint8_t* block) {
          sink = static_cast<std::uint8_t>(sink + decode(decoder, block));
        },
        input);
  };
  std::printf("%-15s %-19s %10.3f\n", "unvup decoding,", "by nibble",
              time_decoding([](VupDecoder& d, const std::uint8_t* block) {
                return d.DecodeSamplesByNibble(block, kBlock, out);
              }));
  for (const DecoderPath& path : DecoderPaths()) {
    const bool runs = PathRunsHere(path.path);
    const double ns = !runs ? 0 : time_decoding([&path](VupDecoder& d, const std::uint8_t* block) {
      return d.DecodeSamplesWith(path, block, kBlock, out);
    });
    PrintTime("unvup decoding,", path.path, runs, ns, &path == &ChosenDecoderPath());
  }
  return sink == 0xFF && input.empty();  // keeps the work from being dropped
}
