// SPDX-License-Identifier: MIT
// The inputs the end-to-end suites share:
//   FullRange, LevelsOfFullRange  raw bytes over 0 to 255 and NORMIFY's levels
//                                 of them
//   RandomLevels                  sample files of levels, speech-like or wide
//   ExampleVup, ExampleVupWith   a small VUP file, and its header before any
//                                 count of one code byte
#ifndef TESTS_TESTLIB_INPUTS_H_
#define TESTS_TESTLIB_INPUTS_H_

#include <cstddef>
#include <cstdint>
#include <string>

// Bytes (i * 97 + 3) % 256: 97 is odd, so every 256 bytes cover 0 to 255,
// and each block boundary falls on a different value.
std::string FullRange(std::size_t size);

// NORMIFY's level of each byte when the range is the full 0 to 255:
// floor((126 b + 256) / 512) + 1.
std::string LevelsOfFullRange(const std::string& bytes);

// Levels that move by up to `spread` steps at a time (3 is speech-like, 40
// jumps anywhere) from 32, clamped to 1 to 64, after the first byte `first`,
// which may be any value.
std::string RandomLevels(std::size_t size, std::uint32_t seed, int spread, char first);

// A 20-byte VUP file: the 12-byte delta table (steps 1 to 6 and -6 to -1),
// four bytes UNVUP ignores, the first sample 0x20 and the code bytes AB 14
// 07; it expands to 03 3E 38 39 18.
std::string ExampleVup();

// ExampleVup's 17-byte header followed by `count` copies of `code_byte`.
std::string ExampleVupWith(std::size_t count, std::uint8_t code_byte);

#endif  // TESTS_TESTLIB_INPUTS_H_
