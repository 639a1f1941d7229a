// SPDX-License-Identifier: MIT
// Decodes arbitrary bytes as a VUP file and checks what holds for every file:
// the output length is 1 + delta codes + escape codes that have a data nibble
// (counted here straight from the code bytes), every byte after the first is a
// player level, the first byte is the stored first value + 1, cutting the
// code bytes into other blocks changes nothing, and the byte table, the
// nibble loop and every vector form that runs here give what DecodeSamples
// gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "lib/vup/decoder.h"
#include "lib/vup/format.h"
#include "tests/testlib/vup_image.h"

namespace {

std::size_t ExpectedLength(const std::uint8_t* codes, std::size_t code_bytes) {
  const std::size_t nibbles = 2 * code_bytes;
  std::size_t length = 1;
  std::size_t i = 0;
  while (i < nibbles) {
    std::uint8_t byte = codes[i / 2];
    std::uint8_t code = i % 2 == 0 ? byte & 0x0F : byte >> 4;
    ++i;
    if (code >= 4) {
      ++length;
    } else if (i < nibbles) {
      ++i;
      ++length;
    }
  }
  return length;
}

// Block sizes drawn from the input itself, so that a crash reproduces.
std::vector<std::size_t> RandomBlocks(const std::uint8_t* data, std::size_t size,
                                      std::size_t max_size) {
  std::seed_seq seed(data, data + size);
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::size_t> pick(1, max_size);
  std::vector<std::size_t> sizes(1 + random() % 16);
  for (std::size_t& s : sizes) s = pick(random);
  return sizes;
}

void Check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto whole = DecodeVupImage(data, size);
  if (size < kVupHeaderSize) {
    Check(!whole.has_value());
    return 0;
  }
  Check(whole.has_value());
  const std::vector<std::uint8_t>& out = *whole;
  Check(out.size() == ExpectedLength(data + kVupHeaderSize, size - kVupHeaderSize));
  Check(out[0] == FirstOutputByte(FirstSampleValue(data[kVupHeaderSize - 1])));
  for (std::size_t i = 1; i < out.size(); ++i) Check(out[i] >= 1 && out[i] <= 64);
  Check(DecodeVupImage(data, size, RandomBlocks(data, size, 16)) == whole);
  Check(DecodeVupImage(data, size, RandomBlocks(data, size, kInputBlockSize)) == whole);
  Check(DecodeVupImage(data, size, {}, DecodeBy::kByteTable) == whole);
  Check(DecodeVupImage(data, size, {}, DecodeBy::kNibble) == whole);
  Check(DecodeVupImage(data, size, RandomBlocks(data, size, 200), DecodeBy::kNibble) == whole);
  for (const DecoderPath& path : DecoderPaths())
    if (PathRunsHere(path.path))
      Check(DecodeVupImage(data, size, RandomBlocks(data, size, 300), path) == whole);
  return 0;
}
