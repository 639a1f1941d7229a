// SPDX-License-Identifier: MIT
// Packs arbitrary bytes mapped to a sample file of levels and checks what
// must hold for every input: the file decodes (in any cutting of its code
// bytes) to as many samples as went in, the first byte exact, every later
// level within the tolerance (equal at tolerance 0), the size what the codes
// take, at tolerance 0 no larger than the plain encoder makes with the same
// table, at any tolerance no larger than the exact file, and within the
// fewest nibbles the table allows (counted on their own) and one more for
// each window the search cut short, and the file a trial writes the one
// pass 2 writes. The table's choice at a tolerance and the dearest
// cross-checks run on a share of the inputs picked by a hash.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "programs/vup/encoder.h"
#include "tests/testlib/packed_image.h"
#include "tests/testlib/vup_image.h"
#include "tests/testlib/vup_writer.h"

namespace {

void Check(bool holds) {
  if (!holds) std::abort();
}

// A hash of the input's bytes and length (FNV-1a), which picks the inputs
// that take the dearest paths, so that a crash reproduces from its input
// while a mutation of such an input, whose hash is another, seldom takes
// them again: the fuzzer cannot fill its corpus with them.
std::uint32_t InputHash(const std::uint8_t* data, std::size_t size) {
  std::uint32_t hash = 2166136261u;
  for (std::size_t i = 0; i < sizeof size; ++i)
    hash = (hash ^ static_cast<std::uint8_t>(size >> (8 * i))) * 16777619u;
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
  return hash;
}

// The table's choice at a tolerance (tuned on a sample, tried on the whole
// input; on a short input its annealing weighs tens of thousands of tables)
// costs some hundreds of times the packing under the sanitizers: one input
// in kChooseEvery at a tolerance goes through it, the others pack with a
// table taken from their own bytes. The cross-checks that cost as much as
// the packing again (the table counted on its own by a second search, the
// other cutting's decode, the plain encoder's file) run on one input in
// kCrossCheckEvery. The checks of the file itself (its size, its whole
// decode, every level within the tolerance) run on every input.
constexpr std::uint32_t kChooseEvery = 512;
constexpr std::uint32_t kCrossCheckEvery = 8;

}  // namespace

// data[0]: the tolerance (a quarter of the time 0, else 1 to 63 from its
// bits); data[1]: the block size the encoder is fed in; data[2]: the first
// byte as it is; the rest: levels b % 64 + 1.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::uint8_t tolerance = (data[0] & 3) == 0 ? 0 : static_cast<std::uint8_t>(data[0] >> 2);
  const std::size_t block = 1 + static_cast<std::size_t>(data[1]) * 37;
  std::vector<std::uint8_t> input(data + 2, data + size);
  for (std::size_t i = 1; i < input.size(); ++i)
    input[i] = static_cast<std::uint8_t>(input[i] % 64 + 1);

  const std::uint32_t hash = InputHash(data, size);
  const bool choose = tolerance == 0 || hash % kChooseEvery == 0;
  const bool cross_check = hash / kChooseEvery % kCrossCheckEvery == 0;
  std::optional<VupSteps> steps;
  if (!choose) {
    VupSteps given;
    for (std::size_t k = 0; k < given.size(); ++k)
      given[k] = static_cast<std::int8_t>(input[(k + 1) % input.size()] % 64 - 32);
    steps = given;
  }
  // As VUP packs: a trial that may write the file.
  const auto image = vup::PackImage(input, tolerance, block, steps, true);
  Check(image.has_value());
  const std::vector<std::uint8_t>& file = image->file;
  if (choose && tolerance > 0 && cross_check)
    Check(vup::PackImage(input, tolerance, block, steps)->file == file);
  Check(file.size() == vup::VupFileSize(image->stats.nibbles));
  const auto whole = DecodeVupImage(file.data(), file.size());
  Check(whole.has_value() && whole->size() == input.size());
  if (cross_check)
    Check(DecodeVupImage(file.data(), file.size(), {block % 97 + 1, 3, 8192}) == whole);
  Check((*whole)[0] == input[0]);
  std::uint32_t largest = 0;
  for (std::size_t i = 1; i < input.size(); ++i)
    largest = std::max<std::uint32_t>(largest, std::abs((*whole)[i] - input[i]));
  Check(largest <= tolerance && largest == image->stats.largest_error);
  if (tolerance == 0 && cross_check) {
    std::vector<std::uint8_t> levels = input;
    levels[0] = static_cast<std::uint8_t>(vup::FirstValueOf(input[0]) + 1);
    Check(file.size() == PackLevels(image->steps, levels).size());
  }
  if (choose) Check(file.size() <= vup::VupFileSize(image->exact_nibbles));
  if (!choose && input.size() > 1 && cross_check) {
    // Packed within the tolerance with the table given: the table counted.
    static vup::PackEncoder counter;
    counter.Reset(image->steps, vup::FirstValueOf(input[0]), tolerance);
    counter.Count(input.data() + 1, input.size() - 1);
    Check(counter.counted() <= image->stats.nibbles);
    Check(image->stats.nibbles <= counter.counted() + image->stats.forced);
  }
  return 0;
}
