// kernels_bench: times every path of NORMIFY's kernels and every form of the
// VUP decoder that runs on this processor, on 64 MiB taken as 8192 blocks of
// 8192 random bytes each (the blocks the tools hand them, hot in the cache),
// and prints the best of five runs in nanoseconds per input byte.
//
// Built and run by bench/kernels.sh.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include "programs/normify/kernels.h"
#include "lib/vup/decoder.h"

namespace {

constexpr std::size_t kBlock = 8192;
constexpr std::size_t kBlocks = 8192;  // 64 MiB in all
constexpr int kRuns = 5;

// The blocks differ so that no run sees one block only; each is decoded or
// scanned from the cache like the tools' input block.
constexpr std::size_t kDistinctBlocks = 8;

std::uint8_t out[2 * kBlock];

double BestNanosecondsPerByte(const std::function<void(const std::uint8_t*)>& run_block,
                              const std::vector<std::uint8_t>& input) {
  double best = 1e30;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t b = 0; b < kBlocks; ++b)
      run_block(input.data() + (b % kDistinctBlocks) * kBlock);
    const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count() / (kBlock * kBlocks));
  }
  return best;
}

}  // namespace

int main() {
  std::mt19937 random(1);
  std::vector<std::uint8_t> input(kDistinctBlocks * kBlock);
  for (auto& b : input) b = static_cast<std::uint8_t>(random());
  ByteTable table;
  for (int b = 0; b < 256; ++b) table[b] = static_cast<std::uint8_t>(b * 63 / 255 + 1);
  std::uint8_t sink = 0;

  std::printf("%-34s %10s\n", "kernel (8192-byte blocks)", "ns/byte");
  for (const KernelPath& path : KernelPaths()) {
    if (!path.runs_here()) {
      std::printf("%-34s %10s\n", path.name, "n/a");
      continue;
    }
    const double scan = BestNanosecondsPerByte(
        [&](const std::uint8_t* block) {
          std::uint8_t min = 255, max = 0;
          path.scan_range(block, kBlock, 0x80, min, max);
          sink = static_cast<std::uint8_t>(sink + min + max);
        },
        input);
    const double map = BestNanosecondsPerByte(
        [&](const std::uint8_t* block) {
          path.map_block(block, kBlock, table, out);
          sink = static_cast<std::uint8_t>(sink + out[kBlock - 1]);
        },
        input);
    std::printf("normify pass 1, %-19s %10.3f%s\n", path.name, scan,
                &path == &ChosenKernelPath() ? "  (chosen)" : "");
    std::printf("normify pass 2, %-19s %10.3f%s\n", path.name, map,
                &path == &ChosenKernelPath() ? "  (chosen)" : "");
  }

  std::uint8_t steps[kDeltaTableSize];
  for (auto& s : steps) s = static_cast<std::uint8_t>(random());
  auto time_decoding = [&](const char* name, auto decode) {
    VupDecoder decoder(steps, 7);
    const double ns = BestNanosecondsPerByte(
        [&](const std::uint8_t* block) {
          sink = static_cast<std::uint8_t>(sink + decode(decoder, block));
        },
        input);
    std::printf("unvup decoding, %-19s %10.3f\n", name, ns);
  };
  time_decoding("by nibble", [](VupDecoder& d, const std::uint8_t* block) {
    return d.DecodeSamplesByNibble(block, kBlock, out);
  });
  time_decoding("by byte table", [](VupDecoder& d, const std::uint8_t* block) {
    return d.DecodeSamplesByTable(block, kBlock, out);
  });
  for (const VupDecoder::VectorForm& form : VupDecoder::VectorForms()) {
    if (!form.runs_here()) {
      std::printf("unvup decoding, %-19s %10s\n", form.name, "n/a");
      continue;
    }
    time_decoding(form.name, [&form](VupDecoder& d, const std::uint8_t* block) {
      return d.DecodeSamplesWith(form, block, kBlock, out);
    });
  }
  return sink == 0xFF && input.empty();  // keeps the work from being dropped
}
