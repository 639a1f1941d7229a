// SPDX-License-Identifier: MIT
#include "programs/tool/tool.h"

#include <cerrno>
#include <csignal>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "lib/console/console.h"
#include "lib/fileio/fileio.h"
#include "lib/fileio/temporaries.h"
#include "lib/real6/real6.h"
#include "programs/tool/diagnostics.h"
#include "programs/tool/runtime_error.h"
#include "programs/tool/version.h"

namespace tool {

namespace {

constexpr std::string_view kHelpWord = "--help";
constexpr std::string_view kHelpLetter = "-h";

bool IsHelpWord(std::string_view argument) {
  return argument == kHelpWord || argument == kHelpLetter;
}

constexpr const char* kNullDevice = "/dev/null";

// The lowest free descriptor is the one an open takes: opening /dev/null
// while `fd` is closed fills exactly that hole.
void FillIfClosed(int fd) {
  if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) return;
  const int opened = open(kNullDevice, O_RDWR);
  // Should /dev/null be missing, or the descriptor come out elsewhere, the
  // hole stays; nothing can be reported before the console runs.
  if (opened >= 0 && opened != fd) static_cast<void>(close(opened));
}

}  // namespace

void StartTool(int argc, const char* const* argv, bool quiet) {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) FillIfClosed(fd);
  // signal() fails only for an invalid signal number.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  SetBreakFlag(BreakFlag());
  SetWaitHook(ShowPendingFrame);
  SetRuntimeErrorHandler(ReportRuntimeError);
  // An end by a signal leaves no temporary behind.
  SetSignalEndCleanup(RemoveTemporaries);
  const bool help = argc == 2 && IsHelpWord(argv[1]);
  StartConsole(help || quiet ? ConsoleDisplay::kMemory : ConsoleDisplay::kAny);
  if (quiet) {
    // Drawn nowhere; only the lines on standard error are left.
    MoveTranscript(-1);
    SetQuietDiagnostics(true);
  }
}

void EndRun(Outcome outcome) {
  if (outcome == Outcome::kInterrupted) EndByBreak();
  EndProgram(outcome == Outcome::kCompleted ? kExitSuccess
             : outcome == Outcome::kFailed  ? kExitFailure
                                            : kExitBadArguments);
}

bool AsksForUsage(int argc, const char* const* argv, UsageWords words) {
  if (argc <= 1) return true;
  if (argc != 2) return false;
  const std::string_view argument = argv[1];
  if (IsHelpWord(argument)) return true;
  return words == UsageWords::kHelpAndQuestionMarks && (argument == "?" || argument == "/?");
}

bool AsksForVersion(int argc, const char* const* argv) {
  return argc == 2 && std::string_view(argv[1]) == "--version";
}

int PrintVersion(std::string_view program) {
  std::string line(program);
  line.append(" ").append(kProjectVersion).append("\n");
  if (WriteBlock(STDOUT_FILENO, line.data(), line.size())) return kExitSuccess;
  std::string message(program);
  message.append(": cannot write the version to standard output\n");
  // Standard error is the last place left to say so.
  static_cast<void>(WriteBlock(STDERR_FILENO, message.data(), message.size()));
  return kExitFailure;
}

void ShowInvalidParameters() {
  constexpr std::string_view kText = "Invalid number of parameters.";
  PrintLine(kText);
  Warn(kText);
}

void ShowOptionError(const CommandLine& line) {
  const std::string text = OptionErrorText(line);
  PrintLine(text);
  Warn(text);
}

void PrintLine(std::string_view text) {
  WriteText(text);
  WriteLine();
}

void PrintLines(std::span<const std::string_view> lines) {
  for (std::string_view line : lines) PrintLine(line);
}

void PrintSharedOptions(std::string_view extension) {
  std::string output_dir = "  -d, --output-dir=DIR  each IN (one or more) into DIR, named with ";
  output_dir.append(extension);
  PrintLine(output_dir);
  constexpr std::string_view kLines[] = {
      "  -q, --quiet         nothing drawn or printed but failures, on standard error",
      "  -h, --help          this text",
      "      --version       the program's name and version",
      "  IN and OUT may be -: standard input, standard output.",
  };
  PrintLines(kLines);
}

void PrintBanner(std::string_view title, std::string_view subtitle) {
  WriteLine();
  PrintLine(title);
  PrintLine(subtitle);
  WriteLine();
}

Outcome ReportFailure(std::string_view message) {
  PrintLine(message);
  return Outcome::kFailed;
}

}  // namespace tool
