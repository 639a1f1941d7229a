// SPDX-License-Identifier: MIT
#include "lib/vup/writer.h"

#include <cstddef>

#include "lib/vup/format.h"

// Lays the header out in file order, its three parts together setting all 17 bytes of an array
// that starts uninitialized.
VupHeaderBytes MakeVupHeader(const VupSteps& steps, std::uint8_t first_value,
                             const VupIgnoredBytes& ignored) {
  VupHeaderBytes header;
  for (std::size_t k = 0; k < kDeltaTableSize; ++k) header[k] = static_cast<std::uint8_t>(steps[k]);
  for (std::size_t k = 0; k < kIgnoredHeaderSize; ++k) header[kDeltaTableSize + k] = ignored[k];
  // Offset 16: a first value of 2 is stored as 0x20, which FirstSampleValue turns back into 2.
  header[kVupHeaderSize - 1] = ExchangeNibbles(first_value);
  return header;
}
