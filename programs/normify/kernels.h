// The per-byte work of NORMIFY's two passes over one block: pass 1's smallest
// and largest b ^ mask, and pass 2's lookup of every byte in a 256-entry
// table. Each comes in paths for the vector instructions a processor may offer
// (chosen once, at the first call, as the widest this one runs) and a plain
// loop for every processor; all paths give the same result.
#ifndef NORMIFY_KERNELS_H_
#define NORMIFY_KERNELS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

using ByteTable = std::array<std::uint8_t, 256>;

struct KernelPath {
  const char* name;
  bool (*runs_here)();  // whether this processor has the instructions
  // Lowers min and raises max to take in bytes[i] ^ mask for every byte.
  void (*scan_range)(const std::uint8_t* bytes, std::size_t count, std::uint8_t mask,
                     std::uint8_t& min, std::uint8_t& max);
  // out[i] = table[in[i]] for every byte; out and in do not overlap.
  void (*map_block)(const std::uint8_t* in, std::size_t count, const ByteTable& table,
                    std::uint8_t* out);
};

// Every path built in, the plain loop first and the widest last, for tests
// and benchmarks that run each one where it runs.
std::span<const KernelPath> KernelPaths();

// The path the passes use: the last one of KernelPaths that runs here.
const KernelPath& ChosenKernelPath();

#endif  // NORMIFY_KERNELS_H_
