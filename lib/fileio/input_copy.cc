// SPDX-License-Identifier: MIT
#include "lib/fileio/input_copy.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lib/fileio/temporaries.h"

namespace {

// Hands out standard input as a descriptor of its own. A regular file, or any input that need not
// seek, is duplicated; anything else is first read to its end into a temporary file without a
// name, which is then rewound. The copy goes through one shared block, so two copies must not run
// at once.
constexpr int kNameAttempts = 100;
constexpr std::size_t kCopyBlockSize = 64 * 1024;

// Program-wide, so that the copy allocates nothing per block.
unsigned char g_copy_block[kCopyBlockSize];

std::string TemporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  // An empty value counts as unset; otherwise the name would begin at the root folder.
  if (folder == nullptr || *folder == '\0') return "/tmp";
  return folder;
}

// A new file, already unlinked, or -1 with errno set.
int MakeAnonymousFile() {
  const std::string stem = TemporaryFolder() + "/.stdin." + std::to_string(getpid()) + "-";
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string name = stem + std::to_string(attempt);
    // The name is kept before the file exists and forgotten only after the unlink, so the file
    // never stands under an unrecorded name.
    if (!KeepTemporaryName(TemporarySlot::kInputCopy, name.c_str())) {
      errno = ENAMETOOLONG;
      return -1;
    }
    int fd;
    do {
      fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      ForgetTemporaryName(TemporarySlot::kInputCopy);
      // Only a taken name moves on to the next number, from 0 up to 99.
      if (errno == EEXIST) continue;
      return -1;
    }
    const bool removed = unlink(name.c_str()) == 0;
    const int error = errno;
    ForgetTemporaryName(TemporarySlot::kInputCopy);
    if (removed) return fd;
    static_cast<void>(close(fd));
    errno = error;
    return -1;
  }
  errno = EEXIST;
  return -1;
}

StandardInputResult CopyInto(int copy_fd) {
  for (;;) {
    std::size_t got = 0;
    const IoResult read = ReadSome(STDIN_FILENO, g_copy_block, kCopyBlockSize, &got);
    if (read == IoResult::kInterrupted) return StandardInputResult::kInterrupted;
    if (read != IoResult::kDone) return StandardInputResult::kReadFailed;
    // Empty input ends here at once and still gives a valid, empty copy.
    if (got == 0) break;
    if (!WriteBlock(copy_fd, g_copy_block, got)) return StandardInputResult::kCopyFailed;
  }
  // The writes left the position at the end of the copy.
  if (!SeekToStart(copy_fd)) return StandardInputResult::kCopyFailed;
  return StandardInputResult::kOpened;
}

}  // namespace

StandardInputResult OpenStandardInput(bool must_seek, int* fd) {
  *fd = -1;
  if (isatty(STDIN_FILENO) == 1) return StandardInputResult::kTerminal;
  struct stat info;
  if (fstat(STDIN_FILENO, &info) != 0) return StandardInputResult::kReadFailed;
  // The duplicate shares its position with standard input. The minimum of 3 keeps it off
  // descriptors 0 to 2, even when one of them is closed.
  if (S_ISREG(info.st_mode) || !must_seek) {
    *fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    return *fd >= 0 ? StandardInputResult::kOpened : StandardInputResult::kReadFailed;
  }
  const int copy_fd = MakeAnonymousFile();
  if (copy_fd < 0) return StandardInputResult::kCopyFailed;
  const StandardInputResult copied = CopyInto(copy_fd);
  if (copied != StandardInputResult::kOpened) {
    const int error = errno;
    // The copy is what failed or was cut short; its close changes nothing.
    static_cast<void>(close(copy_fd));
    errno = error;
    return copied;
  }
  *fd = copy_fd;
  return StandardInputResult::kOpened;
}
