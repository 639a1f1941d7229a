// SPDX-License-Identifier: MIT
#include "tests/testlib/packed_image.h"

#include <algorithm>

namespace vup {

namespace {

// Takes an input in memory through a Packer's whole sequence: Start with the first byte, Analyze
// over the levels, a table given or settled by trials, then Header, Pack and Finish. One Packer at
// namespace scope serves every call and Start begins each run on it, so calls must not overlap.
Packer g_packer;

}  // namespace

std::optional<PackedImage> PackImage(const std::vector<std::uint8_t>& input, std::uint8_t tolerance,
                                     std::size_t block, const std::optional<VupSteps>& steps) {
  if (input.empty()) return std::nullopt;
  Packer& packer = g_packer;
  packer.Start(input[0], input.size(), tolerance);
  const std::uint8_t* levels = input.data() + 1;
  const std::size_t count = input.size() - 1;
  // Analysis goes by kPackBlockSize whatever `block` is.
  for (std::size_t done = 0; done < count; done += kPackBlockSize) {
    const std::size_t length = std::min(kPackBlockSize, count - done);
    if (packer.Analyze(levels + done, length) != length) return std::nullopt;
  }
  if (steps) {
    packer.UseTable(*steps);
  } else {
    packer.ProposeTables();
    while (packer.NeedsTrial()) {
      // `block` must be above 0, or `done` would never advance.
      for (std::size_t done = 0; done < count; done += block)
        packer.Try(levels + done, std::min(block, count - done));
      packer.EndTrial();
    }
    packer.ChooseTable();
  }
  const VupHeaderBytes header = packer.Header();
  PackedImage image{{header.begin(), header.end()}, {}, packer.steps(), packer.exact_nibbles()};
  // Each Pack, and Finish at the end, writes from the buffer's start, so its bytes are appended to
  // the file before the next call.
  std::vector<std::uint8_t> out(block + PackEncoder::kOutputSlack);
  for (std::size_t done = 0; done < count; done += block) {
    const std::size_t length = std::min(block, count - done);
    const std::size_t n = packer.Pack(levels + done, length, out.data());
    image.file.insert(image.file.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
  }
  const std::size_t n = packer.Finish(out.data());
  image.file.insert(image.file.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
  image.stats = packer.stats();
  return image;
}

}  // namespace vup
