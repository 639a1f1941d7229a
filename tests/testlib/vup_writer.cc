// SPDX-License-Identifier: MIT
#include "tests/testlib/vup_writer.h"

#include <cstddef>

// Builds a file in layers: EncodeLevels turns levels into codes, PackVup puts them behind the
// header from VupHeader, and PackLevels does both for a whole sample. Header and codes must share
// the same steps and first value, since a delta code only has meaning relative to the sample
// before it.
std::vector<std::uint8_t> VupHeader(const VupSteps& steps, std::uint8_t first_value) {
  const VupHeaderBytes header = MakeVupHeader(steps, first_value, VupIgnoredBytes{});
  return {header.begin(), header.end()};
}

std::vector<std::uint8_t> PackVup(const VupSteps& steps, std::uint8_t first_value,
                                  const std::vector<std::uint8_t>& codes) {
  std::vector<std::uint8_t> file = VupHeader(steps, first_value);
  for (std::size_t i = 0; i < codes.size(); i += 2) {
    std::uint8_t low = codes[i] & 0x0F;
    std::uint8_t high = i + 1 < codes.size() ? codes[i + 1] & 0x0F : 0;
    // Codes {4, 5, 6} become the bytes 0x54 and 0x06.
    file.push_back(static_cast<std::uint8_t>(low | high << 4));
  }
  return file;
}

std::vector<std::uint8_t> EncodeLevels(const VupSteps& steps, std::uint8_t first_value,
                                       const std::vector<std::uint8_t>& levels) {
  std::vector<std::uint8_t> codes;
  std::uint8_t running = first_value;
  for (std::uint8_t level : levels) {
    std::uint8_t target = static_cast<std::uint8_t>((level - 1) & kLevelMask);
    bool reached = false;
    for (std::size_t k = 0; k < steps.size() && !reached; ++k) {
      std::uint8_t next = static_cast<std::uint8_t>(running + steps[k]);
      // Only the masked bits are compared, while `running` keeps the full 8-bit sum.
      if ((next & kLevelMask) == target) {
        codes.push_back(static_cast<std::uint8_t>(k + kFirstDeltaCode));
        running = next;
        reached = true;
      }
    }
    if (!reached) {
      // With kSmallSteps and `running` at 2, level 22 has target 21 (0x15), which no step reaches,
      // so codes 1 and 5 are written.
      codes.push_back(target >> 4);
      codes.push_back(target & 0x0F);
      running = target;
    }
  }
  return codes;
}

std::vector<std::uint8_t> PackLevels(const VupSteps& steps,
                                     const std::vector<std::uint8_t>& levels) {
  std::uint8_t first = static_cast<std::uint8_t>(levels[0] - 1);
  std::vector<std::uint8_t> rest(levels.begin() + 1, levels.end());
  return PackVup(steps, first, EncodeLevels(steps, first, rest));
}
