// SPDX-License-Identifier: MIT
// Packs a whole sample file held in memory, for tests and fuzzing (VUP itself
// streams through fixed buffers): the same Packer, fed in blocks of
// `block` bytes in the trial and in pass 2, with the table it chooses or
// `steps` when given. With `pack_in_trial`, as VUP packs a file: the first
// table's trial writes its codes where it may, and pass 2 runs only when
// they are not the file's.
// Nothing comes back for an empty input or one
// with a byte after the first that is not a level.
#ifndef TESTLIB_PACKED_IMAGE_H_
#define TESTLIB_PACKED_IMAGE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "programs/vup/packer.h"

namespace vup {

struct PackedImage {
  std::vector<std::uint8_t> file;
  PackStats stats;
  VupSteps steps;
  std::uint64_t exact_nibbles = 0;  // what exact packing takes (0 with a table given)
  bool packed_in_trial = false;     // the trial's codes are the file
};

std::optional<PackedImage> PackImage(const std::vector<std::uint8_t>& input, std::uint8_t tolerance,
                                     std::size_t block = kPackBlockSize,
                                     const std::optional<VupSteps>& steps = std::nullopt,
                                     bool pack_in_trial = false);

}  // namespace vup

#endif  // TESTLIB_PACKED_IMAGE_H_
