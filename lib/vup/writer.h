// SPDX-License-Identifier: MIT
// The header of a VUP file (format.h): its delta table, the four bytes that
// readers ignore, and the first sample's value.
#ifndef VUP_WRITER_H_
#define VUP_WRITER_H_

#include <array>
#include <cstdint>

#include "lib/vup/format.h"

using VupSteps = std::array<std::int8_t, kDeltaTableSize>;  // steps of codes 4 to 15

// The content of the four bytes that readers ignore.
using VupIgnoredBytes = std::array<std::uint8_t, kIgnoredHeaderSize>;
using VupHeaderBytes = std::array<std::uint8_t, kVupHeaderSize>;

// The 17-byte header: the steps as signed bytes, `ignored`, and the first
// sample's value with its nibbles exchanged.
VupHeaderBytes MakeVupHeader(const VupSteps& steps, std::uint8_t first_value,
                             const VupIgnoredBytes& ignored);

#endif  // VUP_WRITER_H_
