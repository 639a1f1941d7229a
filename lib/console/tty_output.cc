// SPDX-License-Identifier: MIT
#include "lib/console/tty_output.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "lib/console/clock.h"
#include "lib/fileio/fileio.h"

namespace {

// The child gives up after this long: a terminal stalled for so long has
// been left, and the screen's last frame with it.
constexpr unsigned kHandOverSeconds = 600;
// How long the run waits for the child to reach its write.
constexpr int kHandOverWaitMillis = 500;
constexpr int kHandOverPollMillis = 1;
// The descriptors the child closes beside its own two: as many as a tool
// ever opens, with room to spare.
constexpr int kChildDescriptors = 1024;
constexpr int kChildFd = 3;
// A queue that would overflow waits this long for the terminal to take
// something; what a terminal stalled longer does not take is dropped.
constexpr int kOverflowPatienceMillis = 2000;

// Whether the process `pid` sleeps (in its blocking write): the state field
// of /proc/PID/stat is 'S'.
bool Sleeps(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[512];
  const ssize_t n = read(fd, text, sizeof text - 1);
  // Only read; a failed close loses nothing.
  static_cast<void>(close(fd));
  if (n <= 0) return false;
  text[n] = '\0';
  const char* after = std::strrchr(text, ')');
  return after != nullptr && after[1] == ' ' && after[2] == 'S';
}

[[noreturn]] void WriteInChild(int fd, const char* bytes, std::size_t count) {
  // The tool's handlers and descriptors are not the child's: it only writes.
  for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
  sigset_t ttou;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_SETMASK, &ttou, nullptr);
  if (dup2(fd, kChildFd) != kChildFd) _exit(1);
  const int null_fd = open("/dev/null", O_RDWR);
  for (int other = 0; other < kChildDescriptors; ++other) {
    if (other == kChildFd || other == null_fd) continue;
    if (other <= STDERR_FILENO && null_fd >= 0) {
      static_cast<void>(dup2(null_fd, other));
    } else {
      static_cast<void>(close(other));
    }
  }
  alarm(kHandOverSeconds);
  const bool written = WriteBlock(kChildFd, bytes, count);
  _exit(written ? 0 : 1);
}

}  // namespace

void TtyOutput::Start(int fd, int blocking_fd) {
  fd_ = fd;
  blocking_fd_ = blocking_fd;
  length_ = 0;
  gone_ = false;
}

void TtyOutput::Send(const char* bytes, std::size_t count) {
  if (length_ == 0) {
    const std::size_t taken = WriteNow(bytes, count);
    bytes += taken;
    count -= taken;
  }
  if (count == 0 || gone_) return;
  if (length_ + count > kQueueSize && !Drain(kOverflowPatienceMillis)) return;
  if (count > kQueueSize - length_) count = kQueueSize - length_;  // larger than any terminal
  std::memcpy(queue_ + length_, bytes, count);
  length_ += count;
}

bool TtyOutput::Drain(int patience_millis) {
  while (length_ > 0 && !gone_) {
    const std::size_t taken = WriteNow(queue_, length_);
    std::memmove(queue_, queue_ + taken, length_ - taken);
    length_ -= taken;
    if (length_ == 0 || patience_millis <= 0) break;
    if (taken == 0) {
      struct pollfd p = {fd_, POLLOUT, 0};
      const int ready = poll(&p, 1, patience_millis);
      if (ready == 0) break;
    }
  }
  if (gone_) length_ = 0;
  return length_ == 0;
}

void TtyOutput::HandOver() {
  if (length_ == 0 || gone_ || blocking_fd_ < 0) return;
  const pid_t child = fork();
  if (child == 0) WriteInChild(blocking_fd_, queue_, length_);
  length_ = 0;
  if (child < 0) return;  // no process for it: the last frame is given up
  const long long until = NowNanos() + kHandOverWaitMillis * kNanosPerMilli;
  while (!Sleeps(child) && NowNanos() < until) {
    static_cast<void>(poll(nullptr, 0, kHandOverPollMillis));
  }
}

std::size_t TtyOutput::WriteNow(const char* bytes, std::size_t count) {
  // SIGTTOU blocked: a run that ends in the background (continued with bg)
  // writes its end all the same, also where the terminal stops background
  // writers (TOSTOP).
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &old);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = write(fd_, bytes + done, count - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // EAGAIN: the terminal takes no more now; anything else: it is gone.
      if (n == 0 || errno != EAGAIN) gone_ = true;
      break;
    }
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return done;
}
