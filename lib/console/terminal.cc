// SPDX-License-Identifier: MIT
#include "lib/console/terminal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lib/console/clock.h"
#include "lib/console/terminal_number.h"
#include "lib/fileio/fileio.h"

namespace {

constexpr char kPositionQuestion[] = "\x1b[6n";
// The size of a terminal whose driver reports none: the cursor saved, moved
// as far right and down as the terminal lets it, asked for, and put back.
constexpr char kSizeQuestion[] =
    "\x1b"
    "7\x1b[999;999H\x1b[6n\x1b"
    "8";
// The modes the run changes, and so the ones that tell whether its modes are
// still on the terminal.
constexpr tcflag_t kRunModeFlags = ECHO | ICANON | ECHOCTL | NOFLSH;

bool IsCharacterDevice(const char* path, dev_t* rdev) {
  struct stat node;
  if (stat(path, &node) != 0 || !S_ISCHR(node.st_mode)) return false;
  *rdev = node.st_rdev;
  return true;
}

// The path of the controlling terminal's own node into `path`, and its
// number: from a standard descriptor on it, else from its device number;
// false when neither names one.
bool FindDeviceNode(char* path, std::size_t size, dev_t* number) {
  const pid_t session = getsid(0);
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (isatty(fd) && tcgetsid(fd) == session && ttyname_r(fd, path, size) == 0 &&
        IsCharacterDevice(path, number)) {
      return true;
    }
  }
  const dev_t device = ControllingTerminalNumber();
  dev_t rdev;
  if (!TerminalNodeOf(device, path, size) || !IsCharacterDevice(path, &rdev) || rdev != device) {
    return false;
  }
  *number = device;
  return true;
}

}  // namespace

bool TerminalDevice::Open() {
  tty_ = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty_ < 0) return false;
  char path[256];
  dev_t number;
  if (FindDeviceNode(path, sizeof path, &number)) number_ = number;
  return true;
}

bool TerminalDevice::Own() {
  if (owner_) return true;
  char path[256];
  dev_t number;
  if (!FindDeviceNode(path, sizeof path, &number)) return false;
  const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Held by another run (or refused): this one leaves the terminal alone.
    // Nothing was changed; a failed close loses nothing.
    static_cast<void>(close(fd));
    return false;
  }
  device_ = fd;
  number_ = number;
  owner_ = 1;
  return true;
}

void TerminalDevice::Close() {
  // Closing the node gives up the lock; nothing was written through either,
  // so a failed close loses nothing.
  if (device_ >= 0) static_cast<void>(close(device_));
  if (tty_ >= 0) static_cast<void>(close(tty_));
  device_ = tty_ = -1;
  owner_ = 0;
}

bool TerminalDevice::InForeground() const { return tty_ >= 0 && tcgetpgrp(tty_) == getpgrp(); }

bool TerminalDevice::TakeModes() {
  if (tcgetattr(device_, &saved_modes_) != 0) return false;
  run_modes_ = saved_modes_;
  run_modes_.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ECHOCTL);
  run_modes_.c_lflag |= NOFLSH;
  run_modes_.c_cc[VMIN] = 1;
  run_modes_.c_cc[VTIME] = 0;
  return true;
}

// Changing the modes from the background would stop the process with SIGTTOU
// (a run that was stopped with SIGSTOP and went on with bg); with SIGTTOU
// blocked the change is simply made. sigprocmask fails only for an invalid
// "how".
bool TerminalDevice::SetModes(const struct termios& modes) const {
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &old);
  // TCSANOW: TCSAFLUSH would throw away the answer to the position question
  // and the keys typed ahead.
  const bool set = tcsetattr(device_, TCSANOW, &modes) == 0;
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return set;
}

void TerminalDevice::ApplyRunModes() {
  if (owner_ && modes_wanted_ && SetModes(run_modes_)) modes_on_ = 1;
}

void TerminalDevice::RestoreModes(bool for_good) {
  if (for_good) modes_wanted_ = 0;
  if (owner_ && modes_on_ && SetModes(saved_modes_)) modes_on_ = 0;
}

bool TerminalDevice::RunModesLost() const {
  if (!owner_ || !modes_on_) return false;
  struct termios now;
  if (tcgetattr(device_, &now) != 0) return false;
  return (now.c_lflag & kRunModeFlags) != (run_modes_.c_lflag & kRunModeFlags);
}

bool TerminalDevice::DriverSize(int* columns, int* rows) const {
  struct winsize size;
  if (ioctl(tty_, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    return false;
  }
  *columns = size.ws_col;
  *rows = size.ws_row;
  return true;
}

// Reads what the terminal has for us until `deadline` into the scanner; true
// when that completed an answer. Never more than the scanner can keep: keys
// that do not fit stay in the terminal's input. A wait that ends without an
// answer is taken from the budget.
bool TerminalDevice::ReadUntil(long long deadline) {
  // A stop (Ctrl-Z) waits until this read is over: its handler reads the
  // late answer too, and must not find half of it in the scanner.
  sigset_t stop, old;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_BLOCK, &stop, &old);
  const long long started = NowNanos();
  bool answered = false;
  for (;;) {
    const std::size_t room = AnswerScanner::kRoom - scanner_.keys().size();
    if (room == 0) break;
    const long long left = (deadline - NowNanos()) / kNanosPerMilli;
    struct pollfd p = {device_, POLLIN, 0};
    const int ready = poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (p.revents & POLLIN) == 0) break;
    char bytes[64];
    const ssize_t n = read(device_, bytes, room < sizeof bytes ? room : sizeof bytes);
    // Another reader may have taken what poll saw: wait again.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n && !answered; ++i) {
      if (!scanner_.Feed(bytes[i])) continue;
      answered = true;
      // What came behind the answer in the same read is typed ahead too.
      for (ssize_t k = i + 1; k < n; ++k) static_cast<void>(scanner_.Feed(bytes[k]));
    }
    if (answered) break;
  }
  if (!answered) {
    wait_budget_ -= NowNanos() - started;
    if (wait_budget_ < 0) wait_budget_ = 0;
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return answered;
}

void TerminalDevice::GiveUpAnswer() {
  answer_pending_ = 0;
  ReturnKeys();
}

bool TerminalDevice::Ask(TerminalView* view, int wait_millis) {
  const bool reported = DriverSize(&view->columns, &view->rows);
  if (!reported) {
    view->columns = kDefaultColumns;
    view->rows = kDefaultRows;
  }
  const long long now = NowNanos();
  long long wait = wait_millis * kNanosPerMilli;
  if (wait > wait_budget_) wait = wait_budget_;
  const long long deadline = now + wait;
  asked_at_ = now;
  answer_deadline_ = now + (kPositionAnswerMillis + kLateAnswerMillis) * kNanosPerMilli;
  answer_pending_ = 1;
  if (!WriteBlock(tty_, kPositionQuestion, sizeof kPositionQuestion - 1)) return false;
  if (!ReadUntil(deadline)) return false;
  view->cursor_row = scanner_.row() - 1;
  view->cursor_column = scanner_.column() - 1;
  if (!reported && WriteBlock(tty_, kSizeQuestion, sizeof kSizeQuestion - 1)) {
    // The second answer, the bottom-right corner, is the size; should it not
    // come, the default size stands, and the late answer is thrown away.
    if (!ReadUntil(deadline)) return true;
    view->rows = scanner_.row();
    view->columns = scanner_.column();
  }
  GiveUpAnswer();
  return true;
}

void TerminalDevice::LookForLateAnswer(Wait wait) {
  if (!answer_pending_ || !owner_) return;
  // Not from the background, where reading would stop the run (SIGTTIN).
  if (!InForeground()) return;
  const long long now = NowNanos();
  long long deadline = now;
  if (wait == Wait::kBudget) deadline = std::min(now + wait_budget_, answer_deadline_);
  if (wait == Wait::kBeforeStop) {
    deadline = std::max(answer_deadline_, asked_at_ + kStopAnswerMillis * kNanosPerMilli);
  }
  if (ReadUntil(deadline) || NowNanos() >= answer_deadline_ ||
      scanner_.keys().size() >= AnswerScanner::kRoom) {
    GiveUpAnswer();
  }
}

void TerminalDevice::ReturnKeys() {
  scanner_.EndOfInput();
  for (char c : scanner_.keys()) {
    if (ioctl(device_, TIOCSTI, &c) != 0) break;
  }
  scanner_.ClearKeys();
}

void TerminalDevice::DiscardInput() {
  // Not from the background, where the flush would stop the run (SIGTTOU);
  // should the terminal refuse, the keys stay queued for the shell, which is
  // all a failure here can mean.
  if (owner_ && InForeground()) tcflush(device_, TCIFLUSH);
  scanner_.ClearKeys();
  answer_pending_ = 0;
}
