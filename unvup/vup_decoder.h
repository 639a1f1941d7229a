// The VUP packed sample format and its decoder.
//
// A VUP file:
//   offset 0, 12 bytes   delta table: the signed 8-bit step of code k + 4 at
//                        offset k (codes 4 to 15)
//   offset 12, 4 bytes   ignored
//   offset 16, 1 byte    the first sample's value with its nibbles exchanged
//   offset 17 on         code bytes, two 4-bit codes each, the low nibble
//                        first; they run to the end of the file
// Nothing else is stored: no magic, no length, no checksum, no sample count.
//
// Codes 4 to 15 are delta codes: running value += step (modulo 256), output
// (running value modulo 64) + 1. Codes 0 to 3 are escape codes: the next
// nibble n is data, running value := code * 16 + n, output running value + 1.
// An escape code in the very last nibble of the file yields nothing. The first
// output byte is (first value + 1) modulo 256, not reduced to 6 bits.
//
// The decoder is a template on its frame, so that fetching a nibble and
// storing a byte are inlined into one loop. The frame supplies, as members:
//   input_block    the code bytes of the current block (indexable)
//   block_length   bytes in it, 0 to kInputBlockSize
//   remaining      input bytes not yet loaded (int64)
//   RefillInput()  loads the next block of min(remaining, its block size)
//                  bytes and lowers `remaining` by its length
//   PutByte(b)     takes one output byte
// The frame loads the first block before DecodeSamples runs; the decoder
// only ever asks for another block while `remaining` is above 0, so every
// later block holds at least one byte. The output does not depend on how the
// code bytes are cut into blocks.
#ifndef UNVUP_VUP_DECODER_H_
#define UNVUP_VUP_DECODER_H_

#include <cstddef>
#include <cstdint>

constexpr std::size_t kDeltaTableSize = 12;
constexpr std::size_t kIgnoredHeaderSize = 4;
constexpr std::size_t kVupHeaderSize = kDeltaTableSize + kIgnoredHeaderSize + 1;
constexpr std::size_t kInputBlockSize = 8192;
constexpr std::uint8_t kFirstDeltaCode = 4;

// The stored first-sample byte with its nibbles exchanged.
inline std::uint8_t FirstSampleValue(std::uint8_t stored) {
  return static_cast<std::uint8_t>((stored >> 4) | (stored << 4));
}

// Wraps to 0 for the value 255.
inline std::uint8_t FirstOutputByte(std::uint8_t value) {
  return static_cast<std::uint8_t>(value + 1);
}

template <class Frame>
class VupDecoder {
 public:
  // `first_value` is FirstSampleValue of the stored byte, whose output byte
  // the frame has already written.
  VupDecoder(Frame& frame, const std::uint8_t (&delta_table)[kDeltaTableSize],
             std::uint8_t first_value)
      : frame_(frame), running_value_(first_value) {
    for (std::size_t code = 0; code < kFirstDeltaCode; ++code) steps_[code] = 0;
    for (std::size_t k = 0; k < kDeltaTableSize; ++k)
      steps_[k + kFirstDeltaCode] = delta_table[k];
  }

  // The next code of the stream, 0 to 15. The call that hands out the last
  // nibble of the file sets the end flag; that nibble still counts.
  std::uint8_t NextNibble() {
    std::uint8_t byte = frame_.input_block[nibble_position_ >> 1];
    std::uint8_t code = (nibble_position_ & 1) ? byte >> 4 : byte & 0x0F;
    ++nibble_position_;
    if (nibble_position_ == 2 * static_cast<std::size_t>(frame_.block_length)) {
      if (frame_.remaining > 0) {
        frame_.RefillInput();
        nibble_position_ = 0;
      } else {
        at_end_ = true;
      }
    }
    return code;
  }

  // Turns the whole code stream into output bytes.
  void DecodeSamples() {
    if (frame_.block_length == 0) return;
    while (!at_end_) {
      std::uint8_t code = NextNibble();
      if (code >= kFirstDeltaCode) {
        running_value_ = static_cast<std::uint8_t>(running_value_ + steps_[code]);
        frame_.PutByte(static_cast<std::uint8_t>((running_value_ & 0x3F) + 1));
      } else if (!at_end_) {
        running_value_ = static_cast<std::uint8_t>(code * 16 + NextNibble());
        frame_.PutByte(static_cast<std::uint8_t>(running_value_ + 1));
      }
    }
  }

 private:
  Frame& frame_;
  // Read as unsigned: modulo 256 a step of 0xFF lowers the value by one.
  std::uint8_t steps_[16];
  std::uint8_t running_value_;
  // Nibbles taken from the current block, 0 to 2 * block_length; even
  // addresses a low nibble, odd a high one.
  std::size_t nibble_position_ = 0;
  bool at_end_ = false;
};

#endif  // UNVUP_VUP_DECODER_H_
