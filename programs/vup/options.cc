// SPDX-License-Identifier: MIT
#include "programs/vup/options.h"

#include <cmath>

namespace vup {

std::optional<std::uint8_t> ParseTolerance(std::string_view text) {
  // At most two characters keep n below 100; "07" passes as 7, "007" does not.
  if (text.empty() || text.size() > 2) return std::nullopt;
  unsigned n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  if (n > kMaxTolerance) return std::nullopt;
  return static_cast<std::uint8_t>(n);
}

std::int64_t RmsHundredths(std::uint64_t squared_error, std::uint64_t samples) {
  // Dividing by zero would give NaN or infinity, which llround cannot represent.
  if (samples == 0) return 0;
  const double mean = static_cast<double>(squared_error) / static_cast<double>(samples);
  // Squared error 50 over 200 samples: mean 0.25, root 0.5, result 50.
  return std::llround(std::sqrt(mean) * 100);
}

// The tolerance goes in as a raw byte, not a digit.
VupIgnoredBytes PackerMark(std::uint8_t tolerance) { return {'V', 'U', 'P', tolerance}; }

}  // namespace vup
