// SPDX-License-Identifier: MIT
// What NORMIFY draws and reports: the banner, the usage text, and the run on
// one file pair with its progress lines and messages (core.h computes).
#ifndef NORMIFY_RUN_H_
#define NORMIFY_RUN_H_

#include <cstdint>
#include <string_view>

#include "programs/tool/listen_options.h"
#include "programs/tool/options.h"
#include "programs/tool/tool.h"

namespace normify {

// The first banner line names the tool, its version and its task, then an
// author credit that names no person; the whole line fits in 79 columns.
constexpr std::string_view kBannerLine = "NORMIFY v1.0 sound sample amplitude fix (c) ORVALE tools";
constexpr std::string_view kBannerSubtitle = "         - for use with ORVALE v1.0";

// An empty line, the two banner lines and an empty line.
void ShowBanner();

// The eight lines of the usage text, after "Invalid number of parameters."
// and an empty line when the count was wrong.
void ShowUsage(bool wrong_count);

// The usage text, then "Options:" and one line for each option, for --help
// and -h.
void ShowHelp();

// A refused option's line ("Unknown option: --x."), an empty line and the
// usage text.
void ShowRefusedOption(const tool::CommandLine& line);

// "Invalid rate: TEXT (a whole number of Hz, 1 to 1000000)."
void ShowInvalidRate(std::string_view text);

// "normify: 'WORD' is not the keyword signed: the input is read as
// unsigned" on standard error, for a third argument that is not the keyword.
void WarnNotTheKeyword(std::string_view word);

// How the command line asks for a run.
struct RunRequest {
  std::uint8_t mask = 0;       // a raw input's conversion, b ^ mask
  bool force_raw = false;      // every input is raw, audio signature or not
  int rate = 0;                // an audio input resampled to this rate; 0 keeps its own
  tool::ListenRequest listen;  // the listening copy, at the output's rate by default
};

// Opens the input, creates the output, runs both passes and closes both
// files, drawing the progress and any failure's message. An input that
// begins like an audio file (LooksLikeAudio) is read through libsndfile,
// whose header and first samples are read before the output is created;
// every other one is a sample file converted with b ^ mask. A rate for a
// sample file is refused with kBadArguments. A listening copy is created
// with the output, at an audio input's output rate unless one is asked for
// (8000 Hz for a sample file), and shares its fate.
tool::Outcome RunNormify(const char* input_name, const char* output_name,
                         const RunRequest& request);

}  // namespace normify

#endif  // NORMIFY_RUN_H_
