#include "programs/tool/tool.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

#include "lib/console/console.h"

namespace tool {

namespace {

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

void StartTool() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) FillIfClosed(fd);
  // signal() fails only for an invalid signal number.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  StartConsole();
}

bool AsksForUsage(int argc, const char* const* argv, UsageWords words) {
  if (argc <= 1) return true;
  if (argc != 2) return false;
  const std::string_view argument = argv[1];
  if (argument == "--help") return true;
  return words == UsageWords::kHelpAndQuestionMarks && (argument == "?" || argument == "/?");
}

void ShowInvalidParameters() { PrintLine("Invalid number of parameters."); }

void PrintLine(std::string_view text) {
  WriteText(text);
  WriteLine();
}

void PrintLines(std::span<const std::string_view> lines) {
  for (std::string_view line : lines) PrintLine(line);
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
