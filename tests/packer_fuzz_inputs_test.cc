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

}  // namespace
