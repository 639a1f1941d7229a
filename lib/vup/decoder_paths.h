// SPDX-License-Identifier: MIT
// Inside the VUP decoder: the paths of each instruction set
// (decoder_avx2.cc, decoder_avx512.cc), for the table in decoder.cc; the
// plain path, the byte table, is the decoder's own.
//
// The vector paths decode groups of 32 or 64 code bytes, one byte per lane:
//  - Whether an escape waits before each byte is a carry chain: after a byte
//    one waits exactly when its high nibble is an escape code and either one
//    waited before it (its low nibble was that escape's data) or its low
//    nibble is a delta code. With P the bytes whose high nibble is an escape
//    code and G those of them whose low nibble is a delta code (one bit per
//    byte), that is the carry rule of an adder: the carries into every bit
//    of P + G + (an escape waiting before the group) are the sum XOR P XOR G,
//    and the carry out of the top bit is what waits after the group.
//  - Each byte's outputs are then steps (value & keep) + add as in the
//    table, taken from the byte, the nibble before it and the steps; the
//    running value before every byte comes from a scan that composes the
//    steps of the bytes before it in doubling rounds (5 for 32 lanes, 6
//    for 64).
//  - Both outputs of every byte are interleaved, the bytes without a second
//    output squeezed out (vpcompressb, or vpshufb by a pattern per 8 bytes)
//    and the rest stored.
#ifndef VUP_DECODER_PATHS_H_
#define VUP_DECODER_PATHS_H_

#include <cstddef>
#include <cstdint>

#include "lib/dispatch/dispatch.h"
#include "lib/vup/decoder.h"

#ifdef DISPATCH_X86_PATHS
#include <immintrin.h>

#define VUP_AVX2 __attribute__((target("avx2,popcnt")))
#define VUP_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi2,popcnt")))

// Code bytes per step. The AVX2 path stores the outputs of 8 code bytes 16
// bytes at a time: it writes up to 8 bytes behind them, inside 2 * (the code
// bytes decoded).
constexpr std::size_t kAvx2Group = 32;
constexpr std::size_t kAvx512Group = 64;

// As DecoderPath::decode_groups.
VUP_AVX2 std::size_t DecodeGroupsAvx2(const std::uint8_t (&steps)[kCodeCount],
                                      const std::uint8_t* codes, std::size_t groups,
                                      std::uint8_t* out, std::uint8_t& value, std::uint8_t& state);
VUP_AVX512 std::size_t DecodeGroupsAvx512(const std::uint8_t (&steps)[kCodeCount],
                                          const std::uint8_t* codes, std::size_t groups,
                                          std::uint8_t* out, std::uint8_t& value,
                                          std::uint8_t& state);
#endif  // DISPATCH_X86_PATHS

#endif  // VUP_DECODER_PATHS_H_
