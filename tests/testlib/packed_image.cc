// SPDX-License-Identifier: MIT
#include "tests/testlib/packed_image.h"

#include <algorithm>

namespace vup {

namespace {

// Drives a Packer through its sequence over a buffer in memory: Start, Analyze over the levels,
// then a given table or trials of proposed ones, and last a packing pass unless a trial already
// made the file. The one Packer serves every call, so two calls must not run at once.
Packer g_packer;

}  // namespace

std::optional<PackedImage> PackImage(const std::vector<std::uint8_t>& input, std::uint8_t tolerance,
                                     std::size_t block, const std::optional<VupSteps>& steps,
                                     bool pack_in_trial) {
  if (input.empty()) return std::nullopt;
  Packer& packer = g_packer;
  // The first byte goes to Start apart from the levels; a one-byte input leaves a count of 0 and
  // skips the block loops.
  packer.Start(input[0], input.size(), tolerance);
  const std::uint8_t* levels = input.data() + 1;
  const std::size_t count = input.size() - 1;
  for (std::size_t done = 0; done < count; done += kPackBlockSize) {
    const std::size_t length = std::min(kPackBlockSize, count - done);
    if (packer.Analyze(levels + done, length) != length) return std::nullopt;
  }
  std::vector<std::uint8_t> out(block + PackEncoder::kOutputSlack);
  auto append = [&out](std::vector<std::uint8_t>& file, std::size_t n) {
    file.insert(file.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
  };
  std::vector<std::uint8_t> trial_file;
  if (steps) {
    packer.UseTable(*steps);
  } else {
    packer.ProposeTables();
    while (packer.NeedsTrial()) {
      if (pack_in_trial && packer.TrialCanPack()) {
        const VupHeaderBytes header = packer.TrialHeader();
        // assign drops what an earlier packing trial wrote.
        trial_file.assign(header.begin(), header.end());
        for (std::size_t done = 0; done < count; done += block)
          append(trial_file,
                 packer.TryPacking(levels + done, std::min(block, count - done), out.data()));
        append(trial_file, packer.EndPackingTrial(out.data()));
        // EndPackingTrial has ended this trial, so EndTrial is passed over.
        continue;
      }
      for (std::size_t done = 0; done < count; done += block)
        packer.Try(levels + done, std::min(block, count - done));
      packer.EndTrial();
    }
    packer.ChooseTable();
  }
  if (packer.PackedInTrial()) {
    return PackedImage{trial_file, packer.stats(), packer.steps(), packer.exact_nibbles(), true};
  }
  const VupHeaderBytes header = packer.Header();
  PackedImage image{{header.begin(), header.end()}, {}, packer.steps(), packer.exact_nibbles()};
  // block must be above 0, or done never advances. With 10 levels and a block of 4 the lengths are
  // 4, 4 and 2.
  for (std::size_t done = 0; done < count; done += block) {
    const std::size_t length = std::min(block, count - done);
    append(image.file, packer.Pack(levels + done, length, out.data()));
  }
  append(image.file, packer.Finish(out.data()));
  // Taken after Finish, when the packing is over.
  image.stats = packer.stats();
  return image;
}

}  // namespace vup
