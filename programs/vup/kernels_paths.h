// SPDX-License-Identifier: MIT
// Inside the packer's kernels: the plain path (kernels.cc) and the paths of
// each instruction set (kernels_avx2.cc, kernels_avx512.cc), for the table in
// kernels.cc. Each function does what the entry it fills promises
// (kernels.h).
#ifndef PACKER_KERNELS_PATHS_H_
#define PACKER_KERNELS_PATHS_H_

#include <cstddef>
#include <cstdint>

#include "lib/dispatch/dispatch.h"
#include "programs/vup/kernels.h"
#ifdef DISPATCH_X86_PATHS
#include <immintrin.h>
#endif

namespace vup {

// One sample's nibbles: always two bytes written, the position moved by one
// or two, so that no branch depends on the codes. Returns the move.
std::size_t PutSample(const std::uint8_t* code_of_step, std::uint8_t from, std::uint8_t to,
                      std::uint8_t* nibbles);
std::size_t ExpandCodesPlain(const std::uint8_t* code_of_step, const std::uint8_t* bytes,
                             std::size_t count, std::uint8_t previous, std::uint8_t* nibbles);
void PairNibblesPlain(const std::uint8_t* nibbles, std::size_t pairs, std::uint8_t* out);
std::size_t FindNonLevelPlain(const std::uint8_t* bytes, std::size_t length);
void PairStepsPlain(const std::uint8_t* bytes, std::size_t pairs, std::uint16_t* indexes);
void DigestBlocksPlain(DigestLanes& lanes, const std::uint8_t* bytes, std::size_t blocks);

#ifdef DISPATCH_X86_PATHS

#define PACKER_AVX2 __attribute__((target("avx2,popcnt")))
#define PACKER_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi2,popcnt")))

PACKER_AVX2 std::size_t ExpandCodesAvx2(const std::uint8_t* code_of_step, const std::uint8_t* bytes,
                                        std::size_t count, std::uint8_t previous,
                                        std::uint8_t* nibbles);
PACKER_AVX2 void PairNibblesAvx2(const std::uint8_t* nibbles, std::size_t pairs, std::uint8_t* out);
PACKER_AVX2 std::size_t FindNonLevelAvx2(const std::uint8_t* bytes, std::size_t length);
PACKER_AVX2 void PairStepsAvx2(const std::uint8_t* bytes, std::size_t pairs,
                               std::uint16_t* indexes);
PACKER_AVX2 void DigestBlocksAvx2(DigestLanes& lanes, const std::uint8_t* bytes,
                                  std::size_t blocks);

PACKER_AVX512 std::size_t ExpandCodesAvx512(const std::uint8_t* code_of_step,
                                            const std::uint8_t* bytes, std::size_t count,
                                            std::uint8_t previous, std::uint8_t* nibbles);
PACKER_AVX512 void PairNibblesAvx512(const std::uint8_t* nibbles, std::size_t pairs,
                                     std::uint8_t* out);
PACKER_AVX512 void DigestBlocksAvx512(DigestLanes& lanes, const std::uint8_t* bytes,
                                      std::size_t blocks);
#endif  // DISPATCH_X86_PATHS

}  // namespace vup

#endif  // PACKER_KERNELS_PATHS_H_
