// SPDX-License-Identifier: MIT
#include "programs/tool/runtime_error.h"

#include <gtest/gtest.h>

namespace tool {
namespace {

// Pins the parts of the message around an address that differs between runs.
TEST(RuntimeError, TextNamesTheCodeAndTheAddress) {
  int here = 0;
  std::string text = RuntimeErrorText(205, &here);
  EXPECT_EQ(text.rfind("Runtime error 205 at ", 0), 0u) << text;
  EXPECT_EQ(text.substr(text.size() - 3), ".\r\n");
  EXPECT_GT(text.size(), std::string("Runtime error 205 at .\r\n").size());
  // %03d pads a short code with zeros: 7 comes out as 007.
  EXPECT_EQ(RuntimeErrorText(7, &here).rfind("Runtime error 007 at ", 0), 0u);
}

}  // namespace
}  // namespace tool
