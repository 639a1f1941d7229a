// Decodes a whole VUP file held in memory, for tests and fuzzing (the program
// itself streams through fixed buffers). The code bytes reach the decoder in
// blocks whose sizes are taken in turn from `block_sizes`, each 1 to
// kInputBlockSize; an empty list means blocks of kInputBlockSize.
#ifndef UNVUP_VUP_IMAGE_H_
#define UNVUP_VUP_IMAGE_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "unvup/vup_decoder.h"

class VupImageFrame {
 public:
  VupImageFrame(const std::uint8_t* codes, std::int64_t size,
                const std::vector<std::size_t>& block_sizes)
      : remaining(size), next_(codes), block_sizes_(block_sizes) {}

  void RefillInput() {
    std::size_t size = kInputBlockSize;
    if (!block_sizes_.empty()) {
      size = block_sizes_[next_size_];
      next_size_ = (next_size_ + 1) % block_sizes_.size();
    }
    size = std::min<std::size_t>(size, static_cast<std::size_t>(remaining));
    input_block = next_;
    block_length = size;
    next_ += size;
    remaining -= static_cast<std::int64_t>(size);
  }

  void PutByte(std::uint8_t b) { output.push_back(b); }

  const std::uint8_t* input_block = nullptr;
  std::size_t block_length = 0;
  std::int64_t remaining;
  std::vector<std::uint8_t> output;

 private:
  const std::uint8_t* next_;
  const std::vector<std::size_t>& block_sizes_;
  std::size_t next_size_ = 0;
};

// Nothing when the file is too short for the header.
inline std::optional<std::vector<std::uint8_t>> DecodeVupImage(
    const std::uint8_t* data, std::size_t size,
    const std::vector<std::size_t>& block_sizes = {}) {
  if (size < kVupHeaderSize) return std::nullopt;
  std::uint8_t delta_table[kDeltaTableSize];
  std::copy(data, data + kDeltaTableSize, delta_table);
  std::uint8_t first = FirstSampleValue(data[kVupHeaderSize - 1]);
  VupImageFrame frame(data + kVupHeaderSize,
                      static_cast<std::int64_t>(size - kVupHeaderSize), block_sizes);
  frame.PutByte(FirstOutputByte(first));
  frame.RefillInput();
  VupDecoder<VupImageFrame> decoder(frame, delta_table, first);
  decoder.DecodeSamples();
  return std::move(frame.output);
}

#endif  // UNVUP_VUP_IMAGE_H_
