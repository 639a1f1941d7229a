// The VUP decoder: turns the code bytes of a VUP file (format.h) into output
// bytes, one block at a time, whatever the blocks' sizes. Its state between
// blocks is the running value and an escape code still waiting for its data
// nibble, so the output does not depend on how the code bytes are cut. A
// waiting escape at the end of the stream yields nothing, which is the
// format's trailing escape.
#ifndef VUP_DECODER_H_
#define VUP_DECODER_H_

#include <cstddef>
#include <cstdint>

#include "vup/format.h"

class VupDecoder {
 public:
  // `first_value` is FirstSampleValue of the stored byte; its output byte is
  // the caller's to write.
  VupDecoder(const std::uint8_t (&delta_table)[kDeltaTableSize], std::uint8_t first_value);

  // Decodes `length` code bytes into `out`, which has room for 2 * length
  // bytes, and returns how many it wrote.
  std::size_t DecodeSamples(const std::uint8_t* codes, std::size_t length, std::uint8_t* out);

  // True when the last nibble seen was an escape code awaiting its data.
  bool escape_pending() const { return escape_pending_; }

 private:
  // Read as unsigned: modulo 256 a step of 0xFF lowers the value by one.
  std::uint8_t steps_[kCodeCount];
  std::uint8_t running_value_;
  bool escape_pending_ = false;
  std::uint8_t escape_code_ = 0;
};

#endif  // VUP_DECODER_H_
