// SPDX-License-Identifier: MIT
// The packer's option and report helpers: the tolerance as typed, the RMS
// figure of the summary, and the mark the packer leaves in the header.
#ifndef PACKER_OPTIONS_H_
#define PACKER_OPTIONS_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "lib/vup/writer.h"

namespace vup {

constexpr std::uint8_t kMaxTolerance = 63;

// The tolerance of "--tolerance N": a decimal N from 0 to kMaxTolerance, no
// sign, no other character; nothing for any other text.
std::optional<std::uint8_t> ParseTolerance(std::string_view text);

// The root-mean-square error of `squared_error` over `samples`, in
// hundredths of a level, rounded to the nearest.
std::int64_t RmsHundredths(std::uint64_t squared_error, std::uint64_t samples);

// The four header bytes that readers ignore: "VUP" and the tolerance the
// file was packed with (0: the samples are exact).
VupIgnoredBytes PackerMark(std::uint8_t tolerance);

}  // namespace vup

#endif  // PACKER_OPTIONS_H_
