// SPDX-License-Identifier: MIT
// UNVUP's computation, with no files and no console: the code bytes of each
// input block decoded (lib/vup/decoder.h) into the output buffer, which hands
// out chunks of exactly kOutputChunkSize bytes as they fill, and the rest at
// the end. The first sample is not in it: UNVUP writes that byte on its own.
#ifndef UNVUP_CORE_H_
#define UNVUP_CORE_H_

#include <cstddef>
#include <cstdint>
#include <span>

#include "lib/vup/decoder.h"
#include "lib/vup/format.h"

namespace unvup {

constexpr std::size_t kOutputChunkSize = 16384;

class Expander {
 public:
  Expander(const std::uint8_t (&delta_table)[kDeltaTableSize], std::uint8_t first_value);

  // Decodes one block of at most kInputBlockSize code bytes. Returns the chunk
  // of kOutputChunkSize bytes that is now ready for the output, or an empty
  // span; it stays valid until the next call, which drops it from the buffer.
  std::span<const std::uint8_t> Decode(const std::uint8_t* codes, std::size_t length);

  // The bytes decoded after the last chunk.
  std::span<const std::uint8_t> Rest() const;

 private:
  // Chunks leave from where they stand; the bytes not yet handed out move
  // back to the front only when a block might not fit behind them, about once
  // every kBufferChunks chunks, so a byte is seldom copied twice.
  static constexpr std::size_t kBufferChunks = 8;

  VupDecoder decoder_;
  // Room for kBufferChunks chunks and the most one block decodes to beyond.
  std::uint8_t buffer_[kBufferChunks * kOutputChunkSize + 2 * kInputBlockSize];
  std::size_t start_ = 0;  // the first byte not yet handed out
  std::size_t end_ = 0;    // behind the last byte decoded
  bool chunk_handed_out_ = false;
};

}  // namespace unvup

#endif  // UNVUP_CORE_H_
