// SPDX-License-Identifier: MIT
// Decodes a whole VUP file held in memory, for tests and fuzzing (UNVUP itself
// streams through fixed buffers). The code bytes reach the decoder in blocks
// whose sizes are taken in turn from `block_sizes`, each 1 or more; an empty
// list means blocks of kInputBlockSize. `by` picks the decoder's loop or
// path that does the work.
// Nothing comes back when the file is too short for the header.
#ifndef TESTLIB_VUP_IMAGE_H_
#define TESTLIB_VUP_IMAGE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "lib/vup/decoder.h"

// DecodeSamples (the chosen path), the table, the nibble loop, or one path
// (one that runs here) ahead of the table.
struct DecodeBy {
  enum Kind { kChosenPath, kByteTable, kNibble, kPath };
  DecodeBy(Kind k) : kind(k) {}
  DecodeBy(const DecoderPath& p) : kind(kPath), path(&p) {}
  Kind kind;
  const DecoderPath* path = nullptr;
};

std::optional<std::vector<std::uint8_t>> DecodeVupImage(
    const std::uint8_t* data, std::size_t size, const std::vector<std::size_t>& block_sizes = {},
    DecodeBy by = DecodeBy::kChosenPath);

#endif  // TESTLIB_VUP_IMAGE_H_
