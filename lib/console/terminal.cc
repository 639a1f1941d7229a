// SPDX-License-Identifier: MIT
#include "lib/console/terminal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include "lib/console/run_state.h"
#include "lib/fileio/fileio.h"

namespace {

constexpr char kPositionQuestion[] = "\x1b[6n";
// The size of a terminal whose driver reports none: the cursor saved, moved
// as far right and down as the terminal lets it, asked for, and put back.
constexpr char kSizeQuestion[] =
    "\x1b"
    "7\x1b[999;999H\x1b[6n\x1b"
    "8";
constexpr long long kNanosPerMilli = 1000000LL;
// Unix98 pseudo-terminal slaves: majors 136 to 143, 256 minors each; the
// virtual consoles /dev/ttyN: major 4, minors 1 to 63.
constexpr unsigned kFirstPtsMajor = 136, kLastPtsMajor = 143, kConsoleMajor = 4;
constexpr unsigned kLastConsoleMinor = 63;

bool IsCharacterDevice(const char* path, dev_t* rdev) {
  struct stat node;
  if (stat(path, &node) != 0 || !S_ISCHR(node.st_mode)) return false;
  *rdev = node.st_rdev;
  return true;
}

// The controlling terminal's device number from /proc/self/stat (Linux), or 0.
dev_t ControllingDevice() {
  const int fd = open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[1024];
  const ssize_t n = read(fd, text, sizeof text - 1);
  // Only read; a failed close loses nothing.
  static_cast<void>(close(fd));
  if (n <= 0) return 0;
  text[n] = '\0';
  // The command's name, in parentheses, may hold anything: the fields after it
  // are state, parent, group, session and then the terminal.
  const char* after = std::strrchr(text, ')');
  if (after == nullptr) return 0;
  char state;
  int parent, group, session;
  unsigned long long number = 0;
  if (std::sscanf(after + 1, " %c %d %d %d %llu", &state, &parent, &group, &session, &number) !=
      5) {
    return 0;
  }
  const unsigned major_number = static_cast<unsigned>((number >> 8) & 0xfff);
  const unsigned minor_number = static_cast<unsigned>((number & 0xff) | ((number >> 12) & 0xfff00));
  return makedev(major_number, minor_number);
}

// The path of the controlling terminal's own node into `path`: from a
// standard descriptor on it, else from its device number; false when neither
// names one.
bool FindDeviceNode(char* path, std::size_t size) {
  const pid_t session = getsid(0);
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    dev_t rdev;
    if (isatty(fd) && tcgetsid(fd) == session && ttyname_r(fd, path, size) == 0 &&
        IsCharacterDevice(path, &rdev)) {
      return true;
    }
  }
  const dev_t device = ControllingDevice();
  const unsigned major_number = major(device), minor_number = minor(device);
  if (major_number >= kFirstPtsMajor && major_number <= kLastPtsMajor) {
    std::snprintf(path, size, "/dev/pts/%u", (major_number - kFirstPtsMajor) * 256 + minor_number);
  } else if (major_number == kConsoleMajor && minor_number >= 1 &&
             minor_number <= kLastConsoleMinor) {
    std::snprintf(path, size, "/dev/tty%u", minor_number);
  } else {
    return false;
  }
  dev_t rdev;
  return IsCharacterDevice(path, &rdev) && rdev == device;
}

// Changing the modes from the background would stop the process with SIGTTOU
// (a run that was stopped with SIGSTOP and went on with bg); with SIGTTOU
// blocked the change is simply made. sigprocmask fails only for an invalid
// "how".
bool SetModes(const struct termios& modes) {
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &old);
  // TCSANOW: TCSAFLUSH would throw away the answer to the position question
  // and the keys typed ahead.
  const bool set = tcsetattr(g_run.device, TCSANOW, &modes) == 0;
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return set;
}

// Reads what the terminal has for us until `deadline` into the scanner; true
// when that completed an answer. Never more than the scanner can keep: keys
// that do not fit stay in the terminal's input.
bool ReadUntil(long long deadline) {
  for (;;) {
    const std::size_t room = AnswerScanner::kRoom - g_run.scanner.keys().size();
    if (room == 0) return false;
    const long long left = (deadline - NowNanos()) / kNanosPerMilli;
    struct pollfd p = {g_run.device, POLLIN, 0};
    const int ready = poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (p.revents & POLLIN) == 0) return false;
    char bytes[64];
    const ssize_t n = read(g_run.device, bytes, room < sizeof bytes ? room : sizeof bytes);
    // Another reader may have taken what poll saw: wait again.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    for (ssize_t i = 0; i < n; ++i) {
      if (g_run.scanner.Feed(bytes[i])) {
        // What came behind the answer in the same read is typed ahead too.
        for (ssize_t k = i + 1; k < n; ++k) static_cast<void>(g_run.scanner.Feed(bytes[k]));
        return true;
      }
    }
  }
}

void GiveUpAnswer() {
  g_run.answer_pending = 0;
  ReturnKeys();
}

}  // namespace

bool OpenTerminal() {
  g_run.tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  return g_run.tty >= 0;
}

bool OwnTerminal() {
  if (g_run.owner) return true;
  char path[256];
  if (!FindDeviceNode(path, sizeof path)) return false;
  const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Held by another run (or refused): this one leaves the terminal alone.
    // Nothing was changed; a failed close loses nothing.
    static_cast<void>(close(fd));
    return false;
  }
  g_run.device = fd;
  g_run.owner = 1;
  return true;
}

bool InForeground() { return g_run.tty >= 0 && tcgetpgrp(g_run.tty) == getpgrp(); }

bool TakeModes() {
  if (tcgetattr(g_run.device, &g_run.saved_modes) != 0) return false;
  g_run.run_modes = g_run.saved_modes;
  g_run.run_modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ECHOCTL);
  g_run.run_modes.c_lflag |= NOFLSH;
  g_run.run_modes.c_cc[VMIN] = 1;
  g_run.run_modes.c_cc[VTIME] = 0;
  return true;
}

void ApplyRunModes() {
  if (g_run.owner && SetModes(g_run.run_modes)) g_run.modes_on = 1;
}

void RestoreModes() {
  if (g_run.owner && g_run.modes_on && SetModes(g_run.saved_modes)) g_run.modes_on = 0;
}

bool DriverSize(int* columns, int* rows) {
  struct winsize size;
  if (ioctl(g_run.tty, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    return false;
  }
  *columns = size.ws_col;
  *rows = size.ws_row;
  return true;
}

bool AskTerminal(TerminalView* view, int wait_millis) {
  const bool reported = DriverSize(&view->columns, &view->rows);
  if (!reported) {
    view->columns = kDefaultColumns;
    view->rows = kDefaultRows;
  }
  const long long deadline = NowNanos() + wait_millis * kNanosPerMilli;
  g_run.answer_deadline = deadline + kLateAnswerMillis * kNanosPerMilli;
  g_run.answer_pending = 1;
  if (!WriteBlock(g_run.tty, kPositionQuestion, sizeof kPositionQuestion - 1)) return false;
  if (!ReadUntil(deadline)) return false;
  view->cursor_row = g_run.scanner.row() - 1;
  view->cursor_column = g_run.scanner.column() - 1;
  if (!reported && WriteBlock(g_run.tty, kSizeQuestion, sizeof kSizeQuestion - 1)) {
    // The second answer, the bottom-right corner, is the size; should it not
    // come, the default size stands, and the late answer is thrown away.
    if (!ReadUntil(deadline)) return true;
    view->rows = g_run.scanner.row();
    view->columns = g_run.scanner.column();
  }
  GiveUpAnswer();
  return true;
}

void LookForLateAnswer(long long deadline) {
  if (!g_run.answer_pending || !g_run.owner) return;
  // Not from the background, where reading would stop the run (SIGTTIN).
  if (!InForeground()) return;
  if (deadline > g_run.answer_deadline) deadline = g_run.answer_deadline;
  if (ReadUntil(deadline) || NowNanos() >= g_run.answer_deadline ||
      g_run.scanner.keys().size() >= AnswerScanner::kRoom) {
    GiveUpAnswer();
  }
}

void ReturnKeys() {
  g_run.scanner.EndOfInput();
  for (char c : g_run.scanner.keys()) {
    if (ioctl(g_run.device, TIOCSTI, &c) != 0) break;
  }
  g_run.scanner.ClearKeys();
}

void DiscardInput() {
  // Not from the background, where the flush would stop the run (SIGTTOU);
  // should the terminal refuse, the keys stay queued for the shell, which is
  // all a failure here can mean.
  if (g_run.owner && InForeground()) tcflush(g_run.device, TCIFLUSH);
  g_run.scanner.ClearKeys();
  g_run.answer_pending = 0;
}
