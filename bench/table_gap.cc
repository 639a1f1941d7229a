// SPDX-License-Identifier: MIT
// table_gap [sines|short|all|monotone] [ITERATIONS [CASES [SINE_LENGTH]]]: the size of VUP's file
// within a tolerance against the smallest an independent search over delta tables finds, on
// full-range sines of periods 2.1 to 12 (20,000 levels, N = 1 and 2) and on short random inputs (13
// to 64 levels, N = 1 to 3); or (monotone) whether sizes ever rise from N to N + 1 on CASES inputs.
// table_gap inputs DIR: writes the sample files on which bench/table_sizes.sh holds two builds of
// vup side by side (uniform random levels, random walks and sines of several lengths).
//
// The independent search shares nothing with the packer's table choice but
// the count of a table's fewest nibbles (the packer's set search, with no
// window): simulated annealing over tables of 12 distinct steps, from
// random tables, each move one entry replaced by a random step or one a few
// levels from it, the worse accepted with a chance that falls with the
// temperature; several restarts, the smallest count of all kept.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "programs/vup/encoder.h"
#include "programs/vup/scan.h"
#include "programs/vup/table.h"
#include "tests/testlib/level_signals.h"
#include "tests/testlib/packed_image.h"

namespace {

using vup::signals::Bytes;

vup::PackEncoder g_encoder;

std::uint64_t Nibbles(const VupSteps& steps, const Bytes& input, std::uint8_t tolerance) {
  g_encoder.Reset(steps, vup::FirstValueOf(input[0]), tolerance);
  g_encoder.Count(input.data() + 1, input.size() - 1);
  return g_encoder.counted();
}

std::uint64_t ExactNibbles(const VupSteps& steps, const Bytes& input) {
  std::uint64_t in_table = 0;
  for (std::int8_t s : steps) in_table |= std::uint64_t{1} << (static_cast<std::uint8_t>(s) & 63);
  std::uint64_t nibbles = 0;
  std::uint8_t from = vup::FirstValueOf(input[0]) & 63;
  for (std::size_t i = 1; i < input.size(); ++i) {
    const std::uint8_t to = static_cast<std::uint8_t>(input[i] - 1) & 63;
    nibbles += (in_table >> (static_cast<std::uint8_t>(to - from) & 63) & 1) != 0 ? 1 : 2;
    from = to;
  }
  return nibbles;
}

// The smallest file the annealing finds, exact packing of its tables
// included (a tolerance may always pack exactly).
std::uint64_t AnnealedSize(const Bytes& input, std::uint8_t tolerance, int iterations,
                           std::uint32_t seed) {
  std::mt19937 random(seed);
  constexpr int kRestarts = 4;
  std::uint64_t best = UINT64_MAX;
  for (int restart = 0; restart < kRestarts; ++restart) {
    VupSteps steps;
    std::uint64_t used = 0;
    for (auto& s : steps) {
      std::uint8_t r;
      do r = static_cast<std::uint8_t>(random() % 64);
      while ((used >> r & 1) != 0);
      used |= std::uint64_t{1} << r;
      s = static_cast<std::int8_t>(r < 32 ? r : r - 64);
    }
    std::uint64_t cost = Nibbles(steps, input, tolerance);
    best = std::min(best, cost);
    const double start_temperature = 0.02 * static_cast<double>(input.size()) + 1.0;
    const double end_temperature = 0.05;
    for (int i = 0; i < iterations; ++i) {
      const double t =
          start_temperature * std::pow(end_temperature / start_temperature,
                                       static_cast<double>(i) / static_cast<double>(iterations));
      const std::size_t k = random() % steps.size();
      const std::uint8_t old = static_cast<std::uint8_t>(steps[k]) & 63;
      std::uint8_t r;
      do {
        r = random() % 2 == 0 ? static_cast<std::uint8_t>(random() % 64)
                              : static_cast<std::uint8_t>((old + random() % 7 + 61) & 63);
      } while ((used >> r & 1) != 0);
      VupSteps trial = steps;
      trial[k] = static_cast<std::int8_t>(r < 32 ? r : r - 64);
      const std::uint64_t trial_cost = Nibbles(trial, input, tolerance);
      const double worse = static_cast<double>(trial_cost) - static_cast<double>(cost);
      if (worse <= 0 ||
          std::uniform_real_distribution<double>(0, 1)(random) < std::exp(-worse / t)) {
        used = (used & ~(std::uint64_t{1} << old)) | std::uint64_t{1} << r;
        steps = trial;
        cost = trial_cost;
        best = std::min(best, cost);
      }
    }
  }
  vup::StepCounts counts{};
  std::uint8_t from = vup::FirstValueOf(input[0]) & 63;
  for (std::size_t i = 1; i < input.size(); ++i) {
    const std::uint8_t to = static_cast<std::uint8_t>(input[i] - 1) & 63;
    counts[static_cast<std::uint8_t>(to - from) & 63]++;
    from = to;
  }
  best = std::min(best, ExactNibbles(vup::MostFrequentSteps(counts), input));
  return vup::VupFileSize(best);
}

void Sines(int iterations, std::size_t length) {
  // The gap is VUP's file against the annealing's, below 0 where VUP's is
  // smaller.
  std::printf("sines of %zu levels: period N vup annealed gap%%\n", length);
  for (std::uint8_t n : {1, 2}) {
    for (int k = 0; k <= 20; ++k) {
      const double period = k < 20 ? 2.1 + 0.5 * k : 12.0;
      const Bytes input = vup::signals::Sine(length, period);
      const std::uint64_t packed = vup::PackImage(input, n)->file.size();
      const std::uint64_t annealed =
          AnnealedSize(input, n, iterations, 1000u + static_cast<unsigned>(k));
      std::printf("sine %5.2f %u %6llu %6llu %6.2f\n", period, n,
                  static_cast<unsigned long long>(packed),
                  static_cast<unsigned long long>(annealed),
                  100.0 * (static_cast<double>(packed) / static_cast<double>(annealed) - 1));
      std::fflush(stdout);
    }
  }
}

// Short random inputs: how often VUP's file is the smallest found, and by
// how many bytes it is over where it is not.
void Short(int iterations, std::size_t shortest, std::size_t longest, int per_length) {
  for (std::uint8_t n : {1, 2, 3}) {
    int cases = 0, smallest = 0;
    std::uint64_t worst = 0, over_sum = 0;
    for (std::size_t length = shortest; length <= longest; ++length) {
      for (int c = 0; c < per_length; ++c) {
        const auto seed = static_cast<std::uint32_t>(length * 1000 + c);
        constexpr int kSpreads[] = {63, 32, 16, 8, 63, 24};
        const int spread = kSpreads[c % 6];
        const Bytes input = vup::signals::Random(length, seed, spread);
        const std::uint64_t packed = vup::PackImage(input, n)->file.size();
        const std::uint64_t annealed = std::min(packed, AnnealedSize(input, n, iterations, seed));
        ++cases;
        if (packed == annealed) ++smallest;
        worst = std::max(worst, packed - annealed);
        over_sum += packed - annealed;
      }
    }
    std::printf("short %zu-%zu N %u: %d cases, smallest %.2f%%, worst +%llu bytes, %llu over\n",
                shortest, longest, n, cases, 100.0 * smallest / cases,
                static_cast<unsigned long long>(worst), static_cast<unsigned long long>(over_sum));
    std::fflush(stdout);
  }
}

// Sizes from N = 0 to 63 on walks, sines and random levels of 50 to 600
// levels: the adjacent pairs weighed and those whose size rose.
void Monotone(int inputs) {
  int pairs = 0, rises = 0;
  for (int i = 0; i < inputs; ++i) {
    const auto seed = static_cast<std::uint32_t>(7000 + i);
    const std::size_t length = 50 + (static_cast<std::size_t>(i) * 131) % 551;
    const Bytes input = i % 3 == 0   ? vup::signals::Random(length, seed, 2 + i % 5)
                        : i % 3 == 1 ? vup::signals::Sine(length, 2.1 + (i % 20) * 0.5, i * 0.13)
                                     : vup::signals::Random(length, seed, 20 + i % 44);
    std::uint64_t previous = vup::PackImage(input, 0)->file.size();
    for (unsigned n = 1; n <= 63; ++n) {
      const std::uint64_t size = vup::PackImage(input, static_cast<std::uint8_t>(n))->file.size();
      ++pairs;
      if (size > previous) {
        ++rises;
        std::printf("rise: input %d N %u -> %u: %llu -> %llu\n", i, n - 1, n,
                    static_cast<unsigned long long>(previous),
                    static_cast<unsigned long long>(size));
      }
      previous = size;
    }
  }
  std::printf("monotone: %d inputs, %d adjacent pairs from N = 0 to 63, %d rises\n", inputs, pairs,
              rises);
}

// Levels 1 to `levels`, each drawn on its own.
Bytes Uniform(std::size_t size, std::uint32_t seed, int levels) {
  std::mt19937 random(seed);
  Bytes b;
  while (b.size() < size) b.push_back(static_cast<std::uint8_t>(1 + random() % levels));
  return b;
}

// The inputs of the side-by-side comparison, one file each, named for what
// they hold.
int WriteInputs(const char* dir) {
  struct Named {
    std::string name;
    Bytes levels;
  };
  std::vector<Named> inputs;
  for (int levels : {13, 24, 36, 50, 64})
    for (std::size_t length : {40, 200, 5000, 100000, 300000})
      inputs.push_back(
          {"uniform" + std::to_string(levels) + "-" + std::to_string(length),
           Uniform(length, static_cast<std::uint32_t>(levels * 7919 + length), levels)});
  for (int spread : {1, 3, 6, 12})
    for (std::size_t length : {200, 5000, 100000})
      inputs.push_back(
          {"walk" + std::to_string(spread) + "-" + std::to_string(length),
           vup::signals::Random(length, static_cast<std::uint32_t>(spread + length), spread)});
  for (int k = 0; k <= 20; ++k) {
    const double period = k < 20 ? 2.1 + 0.5 * k : 12.0;
    for (std::size_t length : {2000, 20000}) {
      char name[64];
      std::snprintf(name, sizeof name, "sine%.1f-%zu", period, length);
      inputs.push_back({name, vup::signals::Sine(length, period)});
    }
  }
  for (const Named& input : inputs) {
    const std::string path = std::string(dir) + "/" + input.name + ".smp";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr ||
        std::fwrite(input.levels.data(), 1, input.levels.size(), f) != input.levels.size() ||
        std::fclose(f) != 0) {
      std::fprintf(stderr, "table_gap: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* what = argc > 1 ? argv[1] : "all";
  if (std::strcmp(what, "inputs") == 0) {
    if (argc != 3) {
      std::fprintf(stderr, "usage: table_gap inputs DIR\n");
      return 2;
    }
    return WriteInputs(argv[2]);
  }
  const int iterations = argc > 2 ? std::atoi(argv[2]) : 20000;
  const int per_length = argc > 3 ? std::atoi(argv[3]) : 40;
  const std::size_t sine_length = argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 20000;
  if (std::strcmp(what, "sines") == 0 || std::strcmp(what, "all") == 0)
    Sines(iterations, sine_length);
  if (std::strcmp(what, "monotone") == 0) Monotone(per_length);
  if (std::strcmp(what, "short") == 0 || std::strcmp(what, "all") == 0) {
    Short(iterations, 13, 36, per_length);
    Short(iterations, 37, 64, per_length / 4 + 1);
  }
  return 0;
}
