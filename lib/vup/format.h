// SPDX-License-Identifier: MIT
// The VUP packed sample format.
//
// A VUP file:
//   offset 0, 12 bytes   delta table: the signed 8-bit step of code k + 4 at
//                        offset k (codes 4 to 15)
//   offset 12, 4 bytes   ignored by the reader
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
#ifndef VUP_FORMAT_H_
#define VUP_FORMAT_H_

#include <cstddef>
#include <cstdint>

constexpr std::size_t kDeltaTableSize = 12;
constexpr std::size_t kIgnoredHeaderSize = 4;
constexpr std::size_t kVupHeaderSize = kDeltaTableSize + kIgnoredHeaderSize + 1;
constexpr std::uint8_t kFirstDeltaCode = 4;  // codes below are escape codes
constexpr std::uint8_t kCodeCount = 16;
constexpr std::uint8_t kLevelMask = 0x3F;  // a level is (value & kLevelMask) + 1
// UNVUP reads code bytes in blocks of this size; the in-memory decoder of
// image.h cuts them the same way unless told otherwise.
constexpr std::size_t kInputBlockSize = 8192;

// Exchanging the nibbles is its own inverse: it turns the stored byte into the
// first sample's value and the value into the stored byte.
constexpr std::uint8_t ExchangeNibbles(std::uint8_t b) {
  return static_cast<std::uint8_t>((b >> 4) | (b << 4));
}
constexpr std::uint8_t FirstSampleValue(std::uint8_t stored) { return ExchangeNibbles(stored); }

// Wraps to 0 for the value 255.
constexpr std::uint8_t FirstOutputByte(std::uint8_t value) {
  return static_cast<std::uint8_t>(value + 1);
}

#endif  // VUP_FORMAT_H_
