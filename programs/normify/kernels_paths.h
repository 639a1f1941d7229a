// SPDX-License-Identifier: MIT
// Inside NORMIFY's kernels: the plain path (kernels.cc) and the paths of each
// instruction set (kernels_avx2.cc, kernels_avx512.cc), for the table in
// kernels.cc. Each function does what the entry it fills promises
// (kernels.h).
#ifndef NORMIFY_KERNELS_PATHS_H_
#define NORMIFY_KERNELS_PATHS_H_

#include <cstddef>
#include <cstdint>

#include "lib/dispatch/dispatch.h"
#include "programs/normify/kernels.h"
#ifdef DISPATCH_X86_PATHS
#include <immintrin.h>
#endif

namespace normify {

void ScanRangePlain(const std::uint8_t* bytes, std::size_t count, std::uint8_t mask,
                    std::uint8_t& min, std::uint8_t& max);
void MapBlockPlain(const std::uint8_t* in, std::size_t count, const ByteTable& table,
                   std::uint8_t* out);
void MixToMonoPlain(const std::int16_t* interleaved, std::size_t frames, int channels,
                    std::int16_t* out);
void ScanSamplesPlain(const std::int16_t* samples, std::size_t count, std::int16_t& min,
                      std::int16_t& max);
void MapSamplesPlain(const std::int16_t* in, std::size_t count, const SampleLevels& levels,
                     std::uint8_t* out);
void RoundSamplesPlain(const float* in, std::size_t count, std::int32_t lo, std::int32_t hi,
                       std::int16_t* out);

#ifdef DISPATCH_X86_PATHS

#define NORMIFY_AVX2 __attribute__((target("avx2")))
#define NORMIFY_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))

NORMIFY_AVX2 void ScanRangeAvx2(const std::uint8_t* bytes, std::size_t count, std::uint8_t mask,
                                std::uint8_t& min, std::uint8_t& max);
NORMIFY_AVX2 void MapBlockAvx2(const std::uint8_t* in, std::size_t count, const ByteTable& table,
                               std::uint8_t* out);
// The smallest and the largest byte of a vector, for both x86 paths.
NORMIFY_AVX2 std::uint8_t SmallestByte(__m256i v);
NORMIFY_AVX2 std::uint8_t LargestByte(__m256i v);
NORMIFY_AVX2 void MixToMonoAvx2(const std::int16_t* interleaved, std::size_t frames, int channels,
                                std::int16_t* out);
NORMIFY_AVX2 void ScanSamplesAvx2(const std::int16_t* samples, std::size_t count, std::int16_t& min,
                                  std::int16_t& max);
// The smallest and the largest 16-bit value of a vector, for both x86 paths.
NORMIFY_AVX2 std::int16_t SmallestWord(__m256i v);
NORMIFY_AVX2 std::int16_t LargestWord(__m256i v);
NORMIFY_AVX2 void RoundSamplesAvx2(const float* in, std::size_t count, std::int32_t lo,
                                   std::int32_t hi, std::int16_t* out);
// The upper halves of the vector registers cleared before a kernel returns.
// g++ leaves them dirty after a call that passes a 256-bit argument, as the
// reductions above take, and SSE code that runs later (the plain C++ of the
// caller, vectorised for the baseline) then runs several times slower.
NORMIFY_AVX2 inline void EndVectorWork() { _mm256_zeroupper(); }

NORMIFY_AVX512 void ScanRangeAvx512(const std::uint8_t* bytes, std::size_t count, std::uint8_t mask,
                                    std::uint8_t& min, std::uint8_t& max);
NORMIFY_AVX512 void MapBlockVbmi(const std::uint8_t* in, std::size_t count, const ByteTable& table,
                                 std::uint8_t* out);
NORMIFY_AVX512 void MixToMonoAvx512(const std::int16_t* interleaved, std::size_t frames,
                                    int channels, std::int16_t* out);
NORMIFY_AVX512 void ScanSamplesAvx512(const std::int16_t* samples, std::size_t count,
                                      std::int16_t& min, std::int16_t& max);
NORMIFY_AVX512 void MapSamplesAvx512(const std::int16_t* in, std::size_t count,
                                     const SampleLevels& levels, std::uint8_t* out);
#endif  // DISPATCH_X86_PATHS

}  // namespace normify

#endif  // NORMIFY_KERNELS_PATHS_H_
