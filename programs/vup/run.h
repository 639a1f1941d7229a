// SPDX-License-Identifier: MIT
// What VUP draws and reports: the banner, the usage text, and the run on one
// file pair with its two progress lines, the delta table, the last line of
// sizes and errors, and its messages (packer.h computes).
#ifndef PACKER_RUN_H_
#define PACKER_RUN_H_

#include <cstdint>

#include "programs/tool/listen_options.h"
#include "programs/tool/tool.h"

namespace vup {

// An empty line, the two banner lines and an empty line.
void ShowBanner();

// The seven lines of the usage text.
void ShowUsage();

// The usage text, then "Options:" and one line for each option, for --help
// and -h.
void ShowHelp();

// "Invalid tolerance: 0 to 63." on a line of its own.
void ShowInvalidTolerance();

// Where pass 2 draws its counters for an input of `total` bytes: the loaded
// count right-aligned in `loaded_width` columns from the field (six, or as
// many as `total` has digits), " / ", and the written count `saved_offset`
// columns past the field, so that no count covers another.
struct CounterLayout {
  std::int16_t loaded_width = 6;
  std::uint8_t saved_offset = 9;
};
constexpr CounterLayout LayoutCounters(std::int64_t total) {
  std::int16_t digits = 1;
  for (std::int64_t rest = total; rest >= 10; rest /= 10) ++digits;
  const std::int16_t width = digits > 6 ? digits : std::int16_t{6};
  return {width, static_cast<std::uint8_t>(width + 3)};
}

// Opens the input, checks and counts it (pass 1), chooses the table (at a
// tolerance, by reading the input again), creates the output and packs the
// input into it (pass 2) within `tolerance` levels, with the listening copy
// `listen` asks for of the levels the output decodes to. An input that
// changes between or during the passes fails, and the output is removed.
tool::Outcome RunVup(const char* input_name, const char* output_name, std::uint8_t tolerance,
                     const tool::ListenRequest& listen = {});

}  // namespace vup

#endif  // PACKER_RUN_H_
