// SPDX-License-Identifier: MIT
#include "programs/tool/diagnostics.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "lib/console/terminal_number.h"
#include "lib/fileio/fileio.h"

namespace tool {

namespace {

std::string_view g_program = "tool";
bool g_quiet = false;
bool g_into_a_file_of_the_run = false;

// Whether standard error is the terminal the screen is drawn on.
bool ErrorIsTheScreen() {
  struct stat err;
  if (fstat(STDERR_FILENO, &err) != 0 || !S_ISCHR(err.st_mode) || !isatty(STDERR_FILENO))
    return false;
  const dev_t terminal = ControllingTerminalNumber();
  return terminal != 0 && terminal == err.st_rdev;
}

void WriteErrorLine(const std::string& line) {
  if (g_into_a_file_of_the_run || (!g_quiet && ErrorIsTheScreen())) return;
  // Standard error is the last place to say anything; nothing is left to do
  // when it takes nothing.
  static_cast<void>(WriteBlock(STDERR_FILENO, line.data(), line.size()));
}

}  // namespace

void SetProgramName(std::string_view name) { g_program = name; }

void SetQuietDiagnostics(bool quiet) { g_quiet = quiet; }

bool QuietDiagnostics() { return g_quiet; }

void KeepDiagnosticsOutOf(const struct stat& file) {
  struct stat err;
  if (S_ISCHR(file.st_mode) || fstat(STDERR_FILENO, &err) != 0) return;
  if (err.st_dev == file.st_dev && err.st_ino == file.st_ino) g_into_a_file_of_the_run = true;
}

void Diagnose(std::string_view name, std::string_view reason) {
  std::string line(g_program);
  line.append(": ").append(name).append(": ").append(reason).append("\n");
  WriteErrorLine(line);
}

void Warn(std::string_view text) {
  std::string line(g_program);
  line.append(": ").append(text).append("\n");
  WriteErrorLine(line);
}

std::string SystemReason(int error) { return std::strerror(error); }

}  // namespace tool
