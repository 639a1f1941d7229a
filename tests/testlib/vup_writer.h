// SPDX-License-Identifier: MIT
// Writes VUP files held in memory, for tests and fuzzing: a list of 4-bit
// codes packed two to a byte, the earlier code in the low nibble, and a plain
// encoder that reaches every level with the first delta code whose step gets
// there, or an escape.
#ifndef TESTLIB_VUP_WRITER_H_
#define TESTLIB_VUP_WRITER_H_

#include <cstdint>
#include <vector>

#include "lib/vup/writer.h"

// +1 to +6 for codes 4 to 9, -6 to -1 for codes 10 to 15.
constexpr VupSteps kSmallSteps = {1, 2, 3, 4, 5, 6, -6, -5, -4, -3, -2, -1};

// The same header with the four ignored bytes zero.
std::vector<std::uint8_t> VupHeader(const VupSteps& steps, std::uint8_t first_value);

// Header and codes. An odd number of codes is completed with the escape code
// 0 in the last high nibble, which the decoder drops as a trailing escape.
std::vector<std::uint8_t> PackVup(const VupSteps& steps, std::uint8_t first_value,
                                  const std::vector<std::uint8_t>& codes);

// Codes that reproduce `levels` (player levels 1 to 64) after the first
// sample value `first_value`: a delta code whose step reaches the next level,
// otherwise an escape code and its data nibble.
std::vector<std::uint8_t> EncodeLevels(const VupSteps& steps, std::uint8_t first_value,
                                       const std::vector<std::uint8_t>& levels);

// A whole file for the sample file `levels`; levels[0] becomes the first
// sample (value levels[0] - 1). `levels` must not be empty.
std::vector<std::uint8_t> PackLevels(const VupSteps& steps,
                                     const std::vector<std::uint8_t>& levels);

#endif  // TESTLIB_VUP_WRITER_H_
