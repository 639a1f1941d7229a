// SPDX-License-Identifier: MIT
#include "lib/vup/decoder.h"

#include <initializer_list>

#include "lib/vup/decoder_paths.h"

VupDecoder::VupDecoder(const std::uint8_t (&delta_table)[kDeltaTableSize], std::uint8_t first_value)
    : running_value_(first_value) {
  for (std::size_t code = 0; code < kFirstDeltaCode; ++code) steps_[code] = 0;
  for (std::size_t k = 0; k < kDeltaTableSize; ++k) steps_[k + kFirstDeltaCode] = delta_table[k];
  BuildByteSteps();
}

// Runs the nibble rules on every byte in every state, with the running value
// kept symbolic as (value & keep) + add: a delta adds its step to `add`, an
// escape's data sets keep 0 and add to the value it gives.
void VupDecoder::BuildByteSteps() {
  for (std::uint8_t state = 0; state < kStates; ++state) {
    for (int byte = 0; byte < 256; ++byte) {
      ByteStep& step = byte_steps_[state * 256 + byte];
      std::uint8_t keep = 0xFF, add = 0, pending = state;
      step = ByteStep{};
      for (const int nibble : {byte & 0x0F, byte >> 4}) {
        if (pending != kNoEscape) {
          keep = 0;
          add = static_cast<std::uint8_t>((pending - 1) * 16 + nibble);
          pending = kNoEscape;
        } else if (nibble >= kFirstDeltaCode) {
          add = static_cast<std::uint8_t>(add + steps_[nibble]);
        } else {
          pending = static_cast<std::uint8_t>(1 + nibble);
          continue;
        }
        if (step.outputs++ == 0) {
          step.keep_first = keep;
          step.add_first = add;
        }
      }
      step.keep_last = keep;
      step.add_last = add;
      step.next_row = byte_steps_ + pending * 256;
    }
  }
}

// Both possible outputs of a byte are stored and the output pointer moves by
// the byte's count, so nothing branches on the codes; the second store of a
// one-output byte is overwritten by the next byte or lies past the result.
// A byte's outputs start at most at 2 * its index, so that store stays inside
// the caller's 2 * length bytes.
std::size_t VupDecoder::DecodeSamplesByTable(const std::uint8_t* codes, std::size_t length,
                                             std::uint8_t* out) {
  std::uint8_t* const start = out;
  std::uint8_t value = running_value_;
  const ByteStep* row = byte_steps_ + state_ * 256;
  for (std::size_t i = 0; i < length; ++i) {
    const ByteStep& step = row[codes[i]];
    const auto first = static_cast<std::uint8_t>((value & step.keep_first) + step.add_first);
    value = static_cast<std::uint8_t>((value & step.keep_last) + step.add_last);
    out[0] = static_cast<std::uint8_t>((first & kLevelMask) + 1);
    out[1] = static_cast<std::uint8_t>((value & kLevelMask) + 1);
    out += step.outputs;
    row = step.next_row;
  }
  running_value_ = value;
  state_ = static_cast<std::uint8_t>((row - byte_steps_) / 256);
  return static_cast<std::size_t>(out - start);
}

std::size_t VupDecoder::DecodeSamplesByNibble(const std::uint8_t* codes, std::size_t length,
                                              std::uint8_t* out) {
  std::uint8_t* const start = out;
  for (std::size_t i = 0; i < 2 * length; ++i) {
    const std::uint8_t byte = codes[i >> 1];
    const std::uint8_t nibble = (i & 1) ? byte >> 4 : byte & 0x0F;
    if (state_ != kNoEscape) {
      running_value_ = static_cast<std::uint8_t>((state_ - 1) * 16 + nibble);
      *out++ = static_cast<std::uint8_t>(running_value_ + 1);
      state_ = kNoEscape;
    } else if (nibble >= kFirstDeltaCode) {
      running_value_ = static_cast<std::uint8_t>(running_value_ + steps_[nibble]);
      *out++ = static_cast<std::uint8_t>((running_value_ & kLevelMask) + 1);
    } else {
      state_ = static_cast<std::uint8_t>(1 + nibble);
    }
  }
  return static_cast<std::size_t>(out - start);
}

namespace {

constexpr DecoderPath kPaths[] = {
    {VectorPath::kPlain, 0, nullptr},
#ifdef DISPATCH_X86_PATHS
    {VectorPath::kAvx2, kAvx2Group, DecodeGroupsAvx2},
    {VectorPath::kAvx512Vbmi2, kAvx512Group, DecodeGroupsAvx512},
#endif
};

}  // namespace

std::span<const DecoderPath> DecoderPaths() { return kPaths; }

const DecoderPath& ChosenDecoderPath() {
  static const DecoderPath& chosen = ChoosePath<DecoderPath>(kPaths);
  return chosen;
}

std::size_t VupDecoder::DecodeSamplesWith(const DecoderPath& path, const std::uint8_t* codes,
                                          std::size_t length, std::uint8_t* out) {
  if (path.decode_groups == nullptr) return DecodeSamplesByTable(codes, length, out);
  const std::size_t groups = length / path.group;
  const std::size_t written =
      path.decode_groups(steps_, codes, groups, out, running_value_, state_);
  const std::size_t done = groups * path.group;
  return written + DecodeSamplesByTable(codes + done, length - done, out + written);
}

std::size_t VupDecoder::DecodeSamples(const std::uint8_t* codes, std::size_t length,
                                      std::uint8_t* out) {
  return DecodeSamplesWith(ChosenDecoderPath(), codes, length, out);
}
