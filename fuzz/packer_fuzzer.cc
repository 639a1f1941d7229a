// SPDX-License-Identifier: MIT
// Packs arbitrary bytes mapped to a sample file of levels and checks what
// must hold for every input: the file decodes (in any cutting of its code
// bytes) to as many samples as went in, the first byte exact, every later
// level within the tolerance (equal at tolerance 0), the size what the codes
// take, at tolerance 0 no larger than the plain encoder makes with the same
// table, at any tolerance no larger than the exact file, and within the
// fewest nibbles the table allows (counted on their own) and one more for
// each window the search cut short.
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

}  // namespace

// data[0]: the tolerance (a quarter of the time 0, else 1 to 63 from its
// bits); data[1]: the block size the encoder is fed in (and, by its low four
// bits, whether the table is chosen); data[2]: the first
// byte as it is; the rest: levels b % 64 + 1.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::uint8_t tolerance = (data[0] & 3) == 0 ? 0 : static_cast<std::uint8_t>(data[0] >> 2);
  const std::size_t block = 1 + static_cast<std::size_t>(data[1]) * 37;
  std::vector<std::uint8_t> input(data + 2, data + size);
  for (std::size_t i = 1; i < input.size(); ++i)
    input[i] = static_cast<std::uint8_t>(input[i] % 64 + 1);

  // The table's choice (tuned on a sample, tried on the whole input) costs
  // far more than the packing: one input in 16 at a tolerance goes through
  // it, the others pack with a table taken from their own bytes, so that the
  // encoder and its search see hundreds of inputs a second.
  const bool choose = tolerance == 0 || (data[1] & 15) == 0;
  std::optional<VupSteps> steps;
  if (!choose) {
    VupSteps given;
    for (std::size_t k = 0; k < given.size(); ++k)
      given[k] = static_cast<std::int8_t>(input[(k + 1) % input.size()] % 64 - 32);
    steps = given;
  }
  const auto image = vup::PackImage(input, tolerance, block, steps);
  Check(image.has_value());
  const std::vector<std::uint8_t>& file = image->file;
  Check(file.size() == vup::VupFileSize(image->stats.nibbles));
  const auto whole = DecodeVupImage(file.data(), file.size());
  Check(whole.has_value() && whole->size() == input.size());
  Check(DecodeVupImage(file.data(), file.size(), {block % 97 + 1, 3, 8192}) == whole);
  Check((*whole)[0] == input[0]);
  std::uint32_t largest = 0;
  for (std::size_t i = 1; i < input.size(); ++i)
    largest = std::max<std::uint32_t>(largest, std::abs((*whole)[i] - input[i]));
  Check(largest <= tolerance && largest == image->stats.largest_error);
  if (tolerance == 0) {
    std::vector<std::uint8_t> levels = input;
    levels[0] = static_cast<std::uint8_t>(vup::FirstValueOf(input[0]) + 1);
    Check(file.size() == PackLevels(image->steps, levels).size());
  }
  if (choose) Check(file.size() <= vup::VupFileSize(image->exact_nibbles));
  if (!choose && input.size() > 1) {
    // Packed within the tolerance with the table given: the table counted.
    static vup::PackEncoder counter;
    counter.Reset(image->steps, vup::FirstValueOf(input[0]), tolerance);
    counter.Count(input.data() + 1, input.size() - 1);
    Check(counter.counted() <= image->stats.nibbles);
    Check(image->stats.nibbles <= counter.counted() + image->stats.forced);
  }
  return 0;
}
