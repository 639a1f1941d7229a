// SPDX-License-Identifier: MIT
#include "lib/console/terminal_number.h"

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include <sys/sysmacros.h>

namespace {

// Finds the controlling terminal's device number in the process's own stat line and turns such a
// number into a /dev path. Reading and parsing are separate steps, and 0 stands for failure as
// well as for no terminal. The path is built from the number alone, so a caller has to check that
// the node exists and carries that number.
constexpr unsigned kFirstPtsMajor = 136, kLastPtsMajor = 143, kConsoleMajor = 4;
constexpr unsigned kLastConsoleMinor = 63;
constexpr unsigned kMinorsPerPtsMajor = 256;
// Fields after the command's name: state, parent, group, session, tty_nr.
constexpr int kFieldsToTerminal = 5;
constexpr char kProcStat[] = "/proc/self/stat";

}  // namespace

dev_t TerminalNumberFromStat(std::string_view line) {
  // The command's name may itself hold blanks and parentheses, so counting starts behind the last
  // ')'.
  const std::size_t close = line.rfind(')');
  if (close == std::string_view::npos) return 0;
  std::string_view rest = line.substr(close + 1);
  // Five blank-separated fields: the fifth is the number.
  for (int field = 1; field <= kFieldsToTerminal; ++field) {
    const std::size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) return 0;
    rest = rest.substr(start);
    const std::size_t end = rest.find(' ');
    const std::string_view value = rest.substr(0, end);
    if (field == kFieldsToTerminal) {
      unsigned long long number = 0;
      for (char c : value) {
        if (c < '0' || c > '9') return 0;
        number = number * 10 + static_cast<unsigned>(c - '0');
        // Tested after each digit, so a long run of digits cannot overflow the sum.
        if (number > 0xffffffffULL) return 0;
      }
      if (value.empty()) return 0;
      // The minor number lies in two pieces around the major: 34819 is 0x8803, giving major 0x88 =
      // 136 and minor 3.
      const unsigned major_number = static_cast<unsigned>((number >> 8) & 0xfff);
      const unsigned minor_number =
          static_cast<unsigned>((number & 0xff) | ((number >> 12) & 0xfff00));
      return makedev(major_number, minor_number);
    }
    if (end == std::string_view::npos) return 0;
    rest = rest.substr(end);
  }
  return 0;
}

bool TerminalNodeOf(dev_t number, char* path, std::size_t size) {
  const unsigned major_number = major(number), minor_number = minor(number);
  int written = -1;
  if (major_number >= kFirstPtsMajor && major_number <= kLastPtsMajor) {
    // Numbering runs on across the majors: major 137, minor 4 is /dev/pts/260.
    written = std::snprintf(path, size, "/dev/pts/%u",
                            (major_number - kFirstPtsMajor) * kMinorsPerPtsMajor + minor_number);
  } else if (major_number == kConsoleMajor && minor_number >= 1 &&
             minor_number <= kLastConsoleMinor) {
    written = std::snprintf(path, size, "/dev/tty%u", minor_number);
  }
  // snprintf returns the full length even when it cut the path, so a result of `size` or more
  // fails.
  return written > 0 && static_cast<std::size_t>(written) < size;
}

dev_t ControllingTerminalNumber() {
  const int fd = open(kProcStat, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[1024];
  const ssize_t n = read(fd, text, sizeof text);
  // Only read; a failed close loses nothing.
  static_cast<void>(close(fd));
  if (n <= 0) return 0;
  return TerminalNumberFromStat(std::string_view(text, static_cast<std::size_t>(n)));
}
