// SPDX-License-Identifier: MIT
// What UNVUP draws and reports: the banner, the usage text, and the run on
// one file pair with its progress line "loaded/saved : " and its messages
// (core.h decodes).
#ifndef UNVUP_RUN_H_
#define UNVUP_RUN_H_

#include "programs/tool/listen_options.h"
#include "programs/tool/tool.h"

namespace unvup {

// An empty line, the two banner lines and an empty line.
void ShowBanner();

// The six lines of the usage text.
void ShowUsage();

// The usage text, then "Options:" and one line for each option, for --help
// and -h.
void ShowHelp();

// Opens the input, creates the output (and the listening copy `listen`
// asks for, of the same levels) and expands the one into the other.
tool::Outcome RunUnvup(const char* input_name, const char* output_name,
                       const tool::ListenRequest& listen = {});

}  // namespace unvup

#endif  // UNVUP_RUN_H_
