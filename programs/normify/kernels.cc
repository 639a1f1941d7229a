// SPDX-License-Identifier: MIT
#include "programs/normify/kernels.h"

#include "programs/normify/kernels_paths.h"

namespace normify {

namespace {

// The plain scan keeps this many running minima and maxima side by side, so
// that the loop over them is a vector min/max that the compiler emits for the
// baseline instruction set.
constexpr std::size_t kLanes = 32;

}  // namespace

void ScanRangePlain(const std::uint8_t* bytes, std::size_t count, std::uint8_t mask,
                    std::uint8_t& min, std::uint8_t& max) {
  std::uint8_t lo[kLanes], hi[kLanes];
  for (std::size_t j = 0; j < kLanes; ++j) {
    lo[j] = min;
    hi[j] = max;
  }
  std::size_t i = 0;
  for (; i + kLanes <= count; i += kLanes) {
    for (std::size_t j = 0; j < kLanes; ++j) {
      const std::uint8_t c = bytes[i + j] ^ mask;
      lo[j] = c < lo[j] ? c : lo[j];
      hi[j] = c > hi[j] ? c : hi[j];
    }
  }
  for (; i < count; ++i) {
    const std::uint8_t c = bytes[i] ^ mask;
    lo[0] = c < lo[0] ? c : lo[0];
    hi[0] = c > hi[0] ? c : hi[0];
  }
  for (std::size_t j = 0; j < kLanes; ++j) {
    min = lo[j] < min ? lo[j] : min;
    max = hi[j] > max ? hi[j] : max;
  }
}

void MapBlockPlain(const std::uint8_t* in, std::size_t count, const ByteTable& table,
                   std::uint8_t* out) {
  for (std::size_t i = 0; i < count; ++i) out[i] = table[in[i]];
}

namespace {

constexpr NormifyPath kPaths[] = {
    {VectorPath::kPlain, ScanRangePlain, MapBlockPlain},
#ifdef DISPATCH_X86_PATHS
    {VectorPath::kAvx2, ScanRangeAvx2, MapBlockAvx2},
    {VectorPath::kAvx512Vbmi, ScanRangeAvx512, MapBlockVbmi},
#endif
};

}  // namespace

std::span<const NormifyPath> NormifyPaths() { return kPaths; }

const NormifyPath& ChosenNormifyPath() {
  static const NormifyPath& chosen = ChoosePath<NormifyPath>(kPaths);
  return chosen;
}

}  // namespace normify
