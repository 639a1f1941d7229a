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

// Block sizes drawn from the input itself, so that a crash reproduces: a
// splitmix64 stream seeded by the input's FNV-1a hash and the cutting's
// number (a std::seed_seq and a Mersenne twister per cutting cost more than
// the decodes they cut for).
class Cuttings {
 public:
  Cuttings(const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) hash_ = (hash_ ^ data[i]) * 0x100000001B3u;
  }
  std::vector<std::size_t> Blocks(std::uint64_t cutting, std::size_t max_size) const {
    std::uint64_t state = hash_ ^ (cutting * 0x9E3779B97F4A7C15u);
    std::vector<std::size_t> sizes(1 + Next(state) % 16);
    for (std::size_t& s : sizes) s = 1 + Next(state) % max_size;
    return sizes;
  }

 private:
  static std::uint64_t Next(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  std::uint64_t hash_ = 0xCBF29CE484222325u;
};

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
  const Cuttings cuttings(data, size);
  Check(DecodeVupImage(data, size, cuttings.Blocks(0, 16)) == whole);
  Check(DecodeVupImage(data, size, cuttings.Blocks(1, kInputBlockSize)) == whole);
  Check(DecodeVupImage(data, size, {}, DecodeBy::kByteTable) == whole);
  Check(DecodeVupImage(data, size, {}, DecodeBy::kNibble) == whole);
  Check(DecodeVupImage(data, size, cuttings.Blocks(2, 200), DecodeBy::kNibble) == whole);
  for (const DecoderPath& path : DecoderPaths())
    if (PathRunsHere(path.path))
      Check(DecodeVupImage(data, size,
                           cuttings.Blocks(3 + static_cast<std::uint64_t>(path.path), 300),
                           path) == whole);
  return 0;
}
