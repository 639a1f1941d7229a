#include "programs/tool/tool.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lib/console/console.h"
#include "lib/fileio/fileio.h"

namespace tool {

namespace {

constexpr const char* kNullDevice = "/dev/null";
constexpr std::string_view kSameFile = "Input and output are the same file.";

// The lowest free descriptor is the one an open takes: opening /dev/null
// while `fd` is closed fills exactly that hole.
void FillIfClosed(int fd) {
  if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) return;
  const int opened = open(kNullDevice, O_RDWR);
  // Should /dev/null be missing, or the descriptor come out elsewhere, the
  // hole stays; nothing can be reported before the console runs.
  if (opened >= 0 && opened != fd) static_cast<void>(close(opened));
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Points standard output at `fd`'s file, or at /dev/null when `fd` < 0.
bool RedirectStandardOutput(int fd) {
  if (fd >= 0) return dup2(fd, STDOUT_FILENO) == STDOUT_FILENO;
  const int null_fd = open(kNullDevice, O_WRONLY | O_CLOEXEC);
  if (null_fd < 0) return false;
  const bool moved = dup2(null_fd, STDOUT_FILENO) == STDOUT_FILENO;
  // Only the copy on descriptor 1 is used from here on; a failed close of
  // /dev/null loses nothing.
  static_cast<void>(close(null_fd));
  return moved;
}

// Points standard output away from `file` (see CreateOutput) when it is
// standard output's file or pipe; should neither standard error nor
// /dev/null do, standard output is closed.
void KeepTranscriptOutOfFile(const struct stat& file) {
  if (S_ISCHR(file.st_mode)) return;
  struct stat out, err;
  if (fstat(STDOUT_FILENO, &out) != 0 || !SameFile(out, file)) return;
  const bool err_usable = fstat(STDERR_FILENO, &err) == 0 && !SameFile(err, file);
  if (RedirectStandardOutput(err_usable ? STDERR_FILENO : -1)) return;
  // Better no transcript than one inside the samples; Linux frees the
  // descriptor even when close reports a failure.
  static_cast<void>(close(STDOUT_FILENO));
}

// The same for the file open on `file_fd`, the input or the output; the
// descriptor itself is not touched.
void KeepTranscriptOutOf(int file_fd) {
  // After StartTool the files never have descriptor 1; should one, moving
  // standard output would move the file with it.
  if (file_fd == STDOUT_FILENO) return;
  struct stat file;
  if (fstat(file_fd, &file) == 0) KeepTranscriptOutOfFile(file);
}

// A refusal of the output name: its message, and the input closed.
void Refuse(CreateResult result, int input_fd, std::string_view cannot_create) {
  PrintLine(result == CreateResult::kSameAsInput ? kSameFile : cannot_create);
  // Nothing was written to the input: a failed close loses nothing.
  static_cast<void>(CloseFile(input_fd));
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

int CreateOutput(const char* name, int input_fd, std::string_view cannot_create) {
  int output_fd = -1;
  const CreateResult created = CreateOutputFile(name, input_fd, &output_fd);
  // Only now that the output name has been opened may standard output move:
  // a name such as /dev/stdout must find it where the user put it.
  KeepTranscriptOutOf(input_fd);
  if (created != CreateResult::kCreated) {
    Refuse(created, input_fd, cannot_create);
    return -1;
  }
  KeepTranscriptOutOf(output_fd);
  return output_fd;
}

bool CheckOutput(const char* name, int input_fd, std::string_view cannot_create) {
  const CreateResult checked = CheckOutputName(name, input_fd);
  KeepTranscriptOutOf(input_fd);
  if (checked == CreateResult::kCreated) return true;
  Refuse(checked, input_fd, cannot_create);
  return false;
}

void ForgoOutput(const char* name) {
  struct stat named;
  if (stat(name, &named) == 0) KeepTranscriptOutOfFile(named);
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
