// SPDX-License-Identifier: MIT
// What every tool does alike, written once:
//   StartTool            first in main: descriptors 0 to 2 made safe, SIGPIPE
//                        and SIGXFSZ ignored, the file layer told of the
//                        Ctrl-C flag and the wait hook, the runtime errors'
//                        handler installed, the console started
//   AsksForUsage         the command lines that ask for the usage text
//   AsksForVersion,      --version alone, answered before StartTool
//   PrintVersion
//   PrintLine, PrintLines, PrintBanner, ShowInvalidParameters, ReportFailure,
//   Outcome and the exit statuses
//   EndRun               the end of a run by its outcome
// (the progress texts they share are in progress.h, a run's two files in
// file_pair.h).
// A tool's main.cc dispatches on its arguments with these and ends with
// EndProgram (console.h) and the status it picks, or with EndRun and the
// outcome of its run.
#ifndef TOOL_TOOL_H_
#define TOOL_TOOL_H_

#include <span>
#include <string_view>

#include "programs/tool/options.h"

namespace tool {

constexpr int kExitSuccess = 0;       // a completed run, or the usage text
constexpr int kExitFailure = 1;       // every failure the tool reports
constexpr int kExitBadArguments = 2;  // "Invalid number of parameters."

// "Invalid number of parameters." on a line of its own.
void ShowInvalidParameters();

// The line that names what was wrong with an option (OptionErrorText), on
// the screen and on standard error.
void ShowOptionError(const CommandLine& line);

// What a tool's run comes back with; main ends with it (EndRun).
// kBadArguments: the command line asks for what the input cannot give.
// kInterrupted: a Ctrl-C cut a file call short (fileio's kInterrupted); the
// run has closed its files and drawn nothing more.
enum class Outcome { kCompleted, kFailed, kBadArguments, kInterrupted };

// The one end of a run: kCompleted, kFailed and kBadArguments exit with
// kExitSuccess, kExitFailure and kExitBadArguments (EndProgram);
// kInterrupted ends by the Ctrl-C (EndByBreak): "^C" and a line end at the
// cursor, everything put back, the end by SIGINT (status 130 in a shell).
[[noreturn]] void EndRun(Outcome outcome);

// Descriptors 0, 1 and 2 that are closed are opened on /dev/null, so that no
// file the tool opens later takes their place and receives the transcript.
// A write into a pipe without reader and a write past the file-size limit
// fail like any other write instead of ending the process (SIGPIPE and
// SIGXFSZ ignored). The file layer returns kInterrupted from a call that a
// Ctrl-C interrupts (the console's BreakFlag) and shows the pending frame
// before it waits on an output (ShowPendingFrame); a runtime error of the
// real arithmetic ends the program through ReportRuntimeError
// (runtime_error.h). Then StartConsole: on the memory screen when the
// command line is "--help" or "-h" alone, so that the banner and the usage
// text go to standard output, to be piped or paged, whatever the terminal;
// and when `quiet` (-q), on the memory screen whose transcript is left out,
// so that only the lines on standard error (diagnostics.h) are written.
void StartTool(int argc, const char* const* argv, bool quiet = false);

// Which single arguments ask for the usage text besides "--help".
enum class UsageWords { kHelp, kHelpAndQuestionMarks };  // the latter adds "?" and "/?"

// True for no arguments at all, and for a single argument that is exactly one
// of `words` ("--help" and "-h" always).
bool AsksForUsage(int argc, const char* const* argv, UsageWords words);

// True for the single argument "--version".
bool AsksForVersion(int argc, const char* const* argv);

// `program`, a blank and the project's version on a line of standard output,
// written at once, without the console: main calls it before StartTool, so
// that the terminal is neither asked nor drawn on. Returns kExitSuccess, or
// kExitFailure with a message on standard error when the line could not be
// written whole (standard output closed, a full device).
int PrintVersion(std::string_view program);

// The text at the cursor, then a line end.
void PrintLine(std::string_view text);

// Each of `lines` as PrintLine writes it.
void PrintLines(std::span<const std::string_view> lines);

// A tool's banner: an empty line, `title`, `subtitle` and an empty line.
void PrintBanner(std::string_view title, std::string_view subtitle);

// The help's lines for the options every tool takes, after the tool's own:
// -d (its outputs named with `extension`), -q, -h, --version, and `-`.
void PrintSharedOptions(std::string_view extension);

// The failure's message on a line of its own at the cursor; returns
// Outcome::kFailed for the caller to return.
Outcome ReportFailure(std::string_view message);

}  // namespace tool

#endif  // TOOL_TOOL_H_
