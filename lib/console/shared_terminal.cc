// SPDX-License-Identifier: MIT
#include "lib/console/shared_terminal.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "lib/console/clock.h"

// The record as it lies in the file, in this machine's own byte order: only
// processes on this machine read it.
struct SharedTerminal::Record {
  std::uint32_t magic;
  std::uint32_t drawer_pid;  // 0: no run draws
  std::int32_t drawer_top_row;
  std::uint32_t unused;
  std::uint64_t printed;
};

namespace {

constexpr std::uint32_t kMagic = 0x4f52564cU;  // "ORVL"
constexpr const char* kRuntimeDirVariable = "XDG_RUNTIME_DIR";
constexpr const char* kFallbackDir = "/tmp";
constexpr int kLockWaitMillis = 2000;
constexpr int kLockPollMillis = 1;

}  // namespace

bool SharedTerminal::Open(dev_t number) {
  if (record_ != nullptr) return true;
  if (number == 0) return false;
  const char* dir = std::getenv(kRuntimeDirVariable);
  if (dir == nullptr || dir[0] != '/') dir = kFallbackDir;
  char path[512];
  const int length = std::snprintf(path, sizeof path, "%s/.orvale-tools-tty-%u-%u.%u", dir,
                                   static_cast<unsigned>(geteuid()), major(number), minor(number));
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path) return false;
  const int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct stat file;
  void* mapped = MAP_FAILED;
  // Only this user's own regular file: another's (a name planted in /tmp) is
  // left alone.
  if (fstat(fd, &file) == 0 && S_ISREG(file.st_mode) && file.st_uid == geteuid() &&
      (file.st_size >= static_cast<off_t>(sizeof(Record)) ||
       ftruncate(fd, static_cast<off_t>(sizeof(Record))) == 0)) {
    mapped = mmap(nullptr, sizeof(Record), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  }
  if (mapped == MAP_FAILED) {
    // Nothing was written: a failed close loses nothing.
    static_cast<void>(close(fd));
    return false;
  }
  fd_ = fd;
  record_ = static_cast<Record*>(mapped);
  return true;
}

bool SharedTerminal::TryLock() {
  if (record_ == nullptr || locked_) return true;
  if (flock(fd_, LOCK_EX | LOCK_NB) != 0) return false;
  locked_ = true;
  // A record made just now, or by another version: started afresh.
  if (record_->magic != kMagic) {
    record_->drawer_pid = 0;
    record_->drawer_top_row = -1;
    record_->printed = 0;
    record_->magic = kMagic;
  }
  return true;
}

bool SharedTerminal::Lock() {
  const long long until = NowNanos() + kLockWaitMillis * kNanosPerMilli;
  while (!TryLock()) {
    if (NowNanos() >= until) return false;
    static_cast<void>(poll(nullptr, 0, kLockPollMillis));
  }
  return true;
}

void SharedTerminal::Unlock() {
  if (!locked_) return;
  // Unlocking an open file's own lock cannot fail.
  static_cast<void>(flock(fd_, LOCK_UN));
  locked_ = false;
}

std::uint64_t SharedTerminal::printed() const { return record_ == nullptr ? 0 : record_->printed; }

void SharedTerminal::RecordDrawer(int top_row) {
  if (record_ == nullptr || !locked_) return;
  record_->drawer_pid = static_cast<std::uint32_t>(getpid());
  record_->drawer_top_row = top_row < 0 ? 0 : top_row;
}

void SharedTerminal::ForgetDrawer() {
  if (record_ == nullptr || !locked_) return;
  if (record_->drawer_pid == static_cast<std::uint32_t>(getpid())) {
    record_->drawer_pid = 0;
    record_->drawer_top_row = -1;
  }
}

int SharedTerminal::DrawerTopRow() const {
  if (record_ == nullptr || record_->drawer_pid == 0) return -1;
  // A drawer that ended without saying so (killed) draws no more.
  const pid_t pid = static_cast<pid_t>(record_->drawer_pid);
  if (record_->drawer_top_row < 0 || pid == getpid() || (kill(pid, 0) != 0 && errno == ESRCH)) {
    return -1;
  }
  return record_->drawer_top_row;
}

void SharedTerminal::CountPrinted() {
  if (record_ == nullptr || !locked_) return;
  ++record_->printed;
  // The next screen goes below this one, at the cursor, until the drawer has
  // drawn its rows again and says where.
  record_->drawer_top_row = -1;
}
