// SPDX-License-Identifier: MIT
#include "programs/unvup/core.h"

#include <cstring>

namespace unvup {

// A block decodes to at most 2 * kInputBlockSize bytes, which is no more
// than a chunk: after any block the buffer holds at most one full chunk.
static_assert(2 * kInputBlockSize <= kOutputChunkSize);

Expander::Expander(const std::uint8_t (&delta_table)[kDeltaTableSize], std::uint8_t first_value)
    : decoder_(delta_table, first_value) {}

std::span<const std::uint8_t> Expander::Decode(const std::uint8_t* codes, std::size_t length) {
  if (chunk_handed_out_) {
    start_ += kOutputChunkSize;
    chunk_handed_out_ = false;
  }
  // Fewer than kOutputChunkSize bytes wait here, so this moves less than a
  // chunk.
  if (sizeof buffer_ - end_ < 2 * kInputBlockSize) {
    std::memmove(buffer_, buffer_ + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  end_ += decoder_.DecodeSamples(codes, length, buffer_ + end_);
  if (end_ - start_ < kOutputChunkSize) return {};
  chunk_handed_out_ = true;
  return {buffer_ + start_, kOutputChunkSize};
}

std::span<const std::uint8_t> Expander::Rest() const {
  const std::size_t start = start_ + (chunk_handed_out_ ? kOutputChunkSize : 0);
  return {buffer_ + start, end_ - start};
}

}  // namespace unvup
