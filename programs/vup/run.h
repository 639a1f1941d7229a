// What VUP draws and reports: the banner, the usage text, and the run on one
// file pair with its two progress lines, the delta table, the last line of
// sizes and errors, and its messages (core.h computes).
#ifndef PACKER_RUN_H_
#define PACKER_RUN_H_

#include <cstdint>

#include "programs/tool/tool.h"

namespace vup {

// An empty line, the two banner lines and an empty line.
void ShowBanner();

// The seven lines of the usage text.
void ShowUsage();

// "Invalid tolerance: 0 to 63." on a line of its own.
void ShowInvalidTolerance();

// Opens the input, checks and counts it (pass 1), chooses the table, creates
// the output and packs the input into it (pass 2) within `tolerance` levels.
tool::Outcome RunVup(const char* input_name, const char* output_name, std::uint8_t tolerance);

}  // namespace vup

#endif  // PACKER_RUN_H_
