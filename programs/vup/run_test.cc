// SPDX-License-Identifier: MIT
// Where pass 2 draws its counters: for every input size up to 2^63 - 1 the
// loaded count, as wide as the size, ends before " / ", and the written
// count starts after it.
#include "programs/vup/run.h"

#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace vup {
namespace {

TEST(CounterLayout, NoCountCoversAnother) {
  struct Case {
    std::int64_t total;
    std::int16_t loaded_width;
    std::uint8_t saved_offset;
  };
  const Case cases[] = {
      {0, 6, 9},
      {29228, 6, 9},
      {999999, 6, 9},  // six digits: the layout every size had before
      {1000000, 7, 10},
      {67108864, 8, 11},
      {std::numeric_limits<std::int64_t>::max(), 19, 22},  // the widest
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.total);
    const CounterLayout layout = LayoutCounters(c.total);
    EXPECT_EQ(layout.loaded_width, c.loaded_width);
    EXPECT_EQ(layout.saved_offset, c.saved_offset);
    // Any loaded count up to the size fits its columns, " / " follows.
    EXPECT_LE(static_cast<std::int16_t>(std::to_string(c.total).size()), layout.loaded_width);
    EXPECT_EQ(layout.saved_offset, layout.loaded_width + 3);
  }
}

}  // namespace
}  // namespace vup
