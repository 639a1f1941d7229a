// SPDX-License-Identifier: MIT
// Inputs the packer fuzzer once found slow or wrong, run through the fuzzer's
// own checks (fuzz/packer_fuzzer.cc, built in): each must pass.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "programs/vup/encoder.h"
#include "tests/testlib/packed_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::vector<std::uint8_t> ReadData(const std::string& name) {
  std::ifstream in(std::string(PACKER_FUZZ_DATA_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(PackerFuzzInputs, EachPassesTheFuzzersChecks) {
  // Tolerance 1, 7,137 levels fed to the encoder one byte a block.
  for (const char* name : {"packer-fuzz-timeout.bin"}) {
    SCOPED_TRACE(name);
    const std::vector<std::uint8_t> data = ReadData(name);
    ASSERT_GT(data.size(), 3u);
    EXPECT_EQ(LLVMFuzzerTestOneInput(data.data(), data.size()), 0);
  }
}

// The fuzzer now takes the table's choice for a hashed share of the inputs
// only, which leaves this one out: the choice that was slow, at tolerance 1
// on its levels fed one byte a block, is run here as the fuzzer ran it.
TEST(PackerFuzzInputs, TheSlowTableChoiceCompletes) {
  const std::vector<std::uint8_t> data = ReadData("packer-fuzz-timeout.bin");
  ASSERT_GT(data.size(), 3u);
  std::vector<std::uint8_t> input(data.begin() + 2, data.end());
  for (std::size_t i = 1; i < input.size(); ++i)
    input[i] = static_cast<std::uint8_t>(input[i] % 64 + 1);
  const auto image = vup::PackImage(input, 1, 1);
  ASSERT_TRUE(image.has_value());
  EXPECT_LE(image->file.size(), vup::VupFileSize(image->exact_nibbles));
}

}  // namespace
