// What every tool does alike, written once:
//   StartTool            first in main: descriptors 0 to 2 made safe, SIGPIPE
//                        and SIGXFSZ ignored, the console started
//   AsksForUsage         the command lines that ask for the usage text
//   CreateOutput         the output created beside an open input, its two
//                        failures reported, the transcript kept out of it
//   CheckOutput          the same refusals made before the output is created,
//                        for a tool that reads its input first, and
//   ForgoOutput          the transcript kept out of what a run that ends
//                        before creating its output named as the output
//   PrintLine, PrintLines, PrintBanner, ShowInvalidParameters, ReportFailure,
//   Outcome and the exit statuses
// (the progress texts they share are in progress.h).
// A tool's main.cc dispatches on its arguments with these and ends with
// EndProgram (console.h) and the status it picks.
#ifndef TOOL_TOOL_H_
#define TOOL_TOOL_H_

#include <span>
#include <string_view>

constexpr int kExitSuccess = 0;       // a completed run, or the usage text
constexpr int kExitFailure = 1;       // every failure the tool reports
constexpr int kExitBadArguments = 2;  // "Invalid number of parameters."

// "Invalid number of parameters." on a line of its own.
void ShowInvalidParameters();

// What a tool's run comes back with; main turns it into the exit status.
// kBadArguments: the command line asks for what the input cannot give.
enum class Outcome { kCompleted, kFailed, kBadArguments };
constexpr int ExitStatusOf(Outcome outcome) {
  return outcome == Outcome::kCompleted ? kExitSuccess
         : outcome == Outcome::kFailed  ? kExitFailure
                                        : kExitBadArguments;
}

// Descriptors 0, 1 and 2 that are closed are opened on /dev/null, so that no
// file the tool opens later takes their place and receives the transcript.
// A write into a pipe without reader and a write past the file-size limit
// fail like any other write instead of ending the process (SIGPIPE and
// SIGXFSZ ignored). Then StartConsole.
void StartTool();

// Which single arguments ask for the usage text besides "--help".
enum class UsageWords { kHelp, kHelpAndQuestionMarks };  // the latter adds "?" and "/?"

// True for no arguments at all, and for a single argument that is exactly one
// of `words`.
bool AsksForUsage(int argc, const char* const* argv, UsageWords words);

// Creates the output file `name` for a run whose input is open on `input_fd`
// (fileio's CreateOutputFile) and returns its descriptor. On failure prints
// `cannot_create`, or "Input and output are the same file." when the name
// denotes the input, closes the input and returns -1.
// When standard output is the output file itself or the same pipe, or the
// input file (same device and inode; character devices such as /dev/null
// never count), it is pointed at standard error instead, or at /dev/null when
// standard error is that file too: what the console writes to standard output
// at the end (the transcript, a runtime error's message) never goes into the
// output, nor into an input refused as the same file.
int CreateOutput(const char* name, int input_fd, std::string_view cannot_create);

// For a tool that reads its input before it creates the output: the refusals
// of CreateOutput that need no output (fileio's CheckOutputName), made at
// once. On a refusal prints its message as CreateOutput does, closes the
// input and returns false. Standard output that is the input file is pointed
// away from it here, as CreateOutput does, so that nothing read or failed
// afterwards puts the transcript into the input: any name that reaches
// standard output then (such as /dev/stdout) denotes the input and has just
// been refused. CreateOutput still follows, and checks again.
bool CheckOutput(const char* name, int input_fd, std::string_view cannot_create);

// For a run that ends before it created its output (its input refused):
// when the output name denotes standard output's file or pipe (as
// /dev/stdout does), standard output is pointed away from it as CreateOutput
// would have done, so that the transcript does not land in what the user
// named as the output. The name is never opened.
void ForgoOutput(const char* name);

// The text at the cursor, then a line end.
void PrintLine(std::string_view text);

// Each of `lines` as PrintLine writes it.
void PrintLines(std::span<const std::string_view> lines);

// A tool's banner: an empty line, `title`, `subtitle` and an empty line.
void PrintBanner(std::string_view title, std::string_view subtitle);

// The failure's message on a line of its own at the cursor; returns
// Outcome::kFailed for the caller to return.
Outcome ReportFailure(std::string_view message);

#endif  // TOOL_TOOL_H_
