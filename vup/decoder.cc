/*
 * Expands packed nibbles through a sixteen-entry step table, keeping its state in members, so
 * blocks must arrive in stream order.
 */
#include "vup/decoder.h"

VupDecoder::VupDecoder(const std::uint8_t (&delta_table)[kDeltaTableSize],
                       std::uint8_t first_value)
    : running_value_(first_value) {
  for (std::size_t code = 0; code < kFirstDeltaCode; ++code) steps_[code] = 0;
  for (std::size_t k = 0; k < kDeltaTableSize; ++k) steps_[k + kFirstDeltaCode] = delta_table[k];
}

std::size_t VupDecoder::DecodeSamples(const std::uint8_t* codes, std::size_t length,
                                      std::uint8_t* out) {
  std::uint8_t* const start = out;
  for (std::size_t i = 0; i < 2 * length; ++i) {
    const std::uint8_t byte = codes[i >> 1];
    const std::uint8_t nibble = (i & 1) ? byte >> 4 : byte & 0x0F;
    // Tested first because a data nibble can be 0 to 15 and would otherwise pass for a code.
    if (escape_pending_) {
      // Code 2 then nibble 5 gives 37, output as 38.
      running_value_ = static_cast<std::uint8_t>(escape_code_ * 16 + nibble);
      *out++ = static_cast<std::uint8_t>(running_value_ + 1);
      escape_pending_ = false;
    } else if (nibble >= kFirstDeltaCode) {
      // Only the output is masked: 63 plus step 1 outputs 1 but keeps 64.
      running_value_ = static_cast<std::uint8_t>(running_value_ + steps_[nibble]);
      *out++ = static_cast<std::uint8_t>((running_value_ & kLevelMask) + 1);
    } else {
      // Writes nothing yet; the data nibble may come in the next call.
      escape_code_ = nibble;
      escape_pending_ = true;
    }
  }
  return static_cast<std::size_t>(out - start);
}
