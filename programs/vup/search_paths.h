// SPDX-License-Identifier: MIT
// Inside the tolerance search: the plain path (search.cc) and the path of
// each instruction set (search_avx2.cc, search_avx512.cc), for the table in
// search.cc. Each
// does what SearchPath::search promises (search.h).
#ifndef PACKER_SEARCH_PATHS_H_
#define PACKER_SEARCH_PATHS_H_

#include <cstddef>
#include <cstdint>

#include "lib/dispatch/dispatch.h"
#include "programs/vup/search.h"

#ifdef DISPATCH_X86_PATHS
#include <immintrin.h>
#endif

namespace vup::search {

constexpr std::uint8_t kValueMask = kValues - 1;
constexpr std::uint32_t kWordValueMask = kValueMask;
constexpr std::uint32_t kDeltaWord = kNibbleCost << kValueBits;       // one nibble
constexpr std::uint32_t kEscapeWord = 2 * kNibbleCost << kValueBits;  // two nibbles

std::uint64_t SearchPlain(State& state, const std::uint8_t* steps, std::uint8_t tolerance,
                          const std::uint8_t* targets, std::size_t count, Row* rows);

#ifdef DISPATCH_X86_PATHS
#define PACKER_SEARCH_AVX2 __attribute__((target("avx2")))

PACKER_SEARCH_AVX2 std::uint64_t SearchAvx2(State& state, const std::uint8_t* steps,
                                            std::uint8_t tolerance, const std::uint8_t* targets,
                                            std::size_t count, Row* rows);

#define PACKER_SEARCH_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl")))

PACKER_SEARCH_AVX512 std::uint64_t SearchAvx512(State& state, const std::uint8_t* steps,
                                                std::uint8_t tolerance, const std::uint8_t* targets,
                                                std::size_t count, Row* rows);
#endif  // DISPATCH_X86_PATHS

}  // namespace vup::search

#endif  // PACKER_SEARCH_PATHS_H_
