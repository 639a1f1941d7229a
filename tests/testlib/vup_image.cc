// SPDX-License-Identifier: MIT
#include "tests/testlib/vup_image.h"

#include <algorithm>

#include "lib/vup/decoder.h"
#include "lib/vup/format.h"

// Splits the file into header and code bytes, then feeds the codes block by block to a single
// VupDecoder, gathering the samples in one growing vector. The decoder is set up from the delta
// table at the header's front and the first sample in its last byte.
std::optional<std::vector<std::uint8_t>> DecodeVupImage(const std::uint8_t* data, std::size_t size,
                                                        const std::vector<std::size_t>& block_sizes,
                                                        DecodeBy by) {
  if (size < kVupHeaderSize) return std::nullopt;
  std::uint8_t delta_table[kDeltaTableSize];
  std::copy(data, data + kDeltaTableSize, delta_table);
  const std::uint8_t first = FirstSampleValue(data[kVupHeaderSize - 1]);
  VupDecoder decoder(delta_table, first);

  // The first sample comes from the header, so a file without codes still gives one byte.
  std::vector<std::uint8_t> output = {FirstOutputByte(first)};
  const std::uint8_t* codes = data + kVupHeaderSize;
  std::size_t remaining = size - kVupHeaderSize;
  std::size_t next_size = 0;
  while (remaining > 0) {
    std::size_t length = kInputBlockSize;
    if (!block_sizes.empty()) {
      // A size of 0 is raised to 1 so that `remaining` shrinks; sizes {1, 3} cut 6 bytes into
      // blocks of 1, 3, 1 and 1.
      length = std::max<std::size_t>(block_sizes[next_size], 1);
      next_size = (next_size + 1) % block_sizes.size();
    }
    length = std::min(length, remaining);
    const std::size_t done = output.size();
    // A byte holds two codes, so 2 * length is room enough; the resize after the switch cuts it to
    // what was decoded.
    output.resize(done + 2 * length);
    std::uint8_t* out = output.data() + done;
    std::size_t decoded = 0;
    switch (by.kind) {
      case DecodeBy::kChosenPath:
        decoded = decoder.DecodeSamples(codes, length, out);
        break;
      case DecodeBy::kByteTable:
        decoded = decoder.DecodeSamplesByTable(codes, length, out);
        break;
      case DecodeBy::kNibble:
        decoded = decoder.DecodeSamplesByNibble(codes, length, out);
        break;
      case DecodeBy::kPath:
        decoded = decoder.DecodeSamplesWith(*by.path, codes, length, out);
        break;
    }
    output.resize(done + decoded);
    codes += length;
    remaining -= length;
  }
  return output;
}
