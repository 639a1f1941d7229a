// SPDX-License-Identifier: MIT
#include "lib/fileio/fileio.h"

#include <cerrno>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

// Sizes and offsets are 64-bit on every system the tools build for (the build
// asks for 64-bit offsets where the default is 32).
static_assert(sizeof(off_t) == 8, "off_t must hold any file size");

namespace {

InterruptHook g_interrupt_hook = nullptr;

// After a failed call: true when a signal interrupted it and it is to be made
// again, once the hook has seen the interruption.
bool Interrupted() {
  if (errno != EINTR) return false;
  if (g_interrupt_hook != nullptr) g_interrupt_hook();
  return true;
}

}  // namespace

void SetInterruptHook(InterruptHook hook) { g_interrupt_hook = hook; }

namespace {

WaitHook g_wait_hook = nullptr;
// The outputs that are no regular file, by descriptor, for the wait hook.
constexpr int kTrackedDescriptors = 256;
bool g_may_wait[kTrackedDescriptors] = {};

}  // namespace

void SetWaitHook(WaitHook hook) { g_wait_hook = hook; }

int OpenInputFile(const char* name) {
  // O_NONBLOCK so that a FIFO without a writer cannot hang the open; it is
  // refused right after anyway, and on a regular file the flag changes nothing.
  int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// open(2) again after an interruption that is not a break.
int OpenRetrying(const char* name, int flags) {
  int fd;
  do {
    fd = open(name, flags, 0666);
  } while (fd < 0 && Interrupted());
  return fd;
}

// Opens `name` for writing without emptying it; *created says whether this
// open made the file. O_EXCL tells that apart; a name that exists (or a
// dangling symbolic link, whose target O_EXCL refuses to make) is opened as
// it is, and the second open creates that link's target as a plain open would.
// How long a FIFO's open waits between two tries for its reader.
constexpr int kFifoRetryMillis = 20;

// Opening a FIFO waits for its reader. A blocking open would also wait
// through a Ctrl-C that came just before it began, so the wait is made of
// non-blocking tries, kFifoRetryMillis apart, each shown to the interrupt
// hook; the descriptor is made blocking again once the reader is there.
int OpenFifoForWriting(const char* name) {
  for (;;) {
    const int fd = open(name, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      const int flags = fcntl(fd, F_GETFL);
      if (flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) return fd;
      // Nothing was written yet: a failed close loses nothing.
      static_cast<void>(close(fd));
      return -1;
    }
    if (errno != ENXIO && errno != EINTR) return -1;
    if (g_interrupt_hook != nullptr) g_interrupt_hook();
    // A pause of its own: poll with no descriptors only waits.
    static_cast<void>(poll(nullptr, 0, kFifoRetryMillis));
  }
}

int OpenForWriting(const char* name, bool* created) {
  struct stat st;
  if (stat(name, &st) == 0 && S_ISFIFO(st.st_mode)) {
    if (g_wait_hook != nullptr) g_wait_hook();
    *created = false;
    return OpenFifoForWriting(name);
  }
  int fd = OpenRetrying(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC);
  *created = fd >= 0;
  if (fd < 0 && errno == EEXIST) fd = OpenRetrying(name, O_WRONLY | O_CREAT | O_CLOEXEC);
  return fd;
}

// The folder part of `name`: up to its last slash, "/" for a name in the
// root, "." for a name with none.
std::string FolderOf(const char* name) {
  const std::string_view whole = name;
  const std::size_t slash = whole.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return std::string(slash == 0 ? whole.substr(0, 1) : whole.substr(0, slash));
}

}  // namespace

CreateResult CheckOutputName(const char* name, int input_fd) {
  struct stat in_st, out_st;
  if (fstat(input_fd, &in_st) != 0) return CreateResult::kFailed;
  if (stat(name, &out_st) == 0) {
    if (SameFile(in_st, out_st)) return CreateResult::kSameAsInput;
    return S_ISDIR(out_st.st_mode) ? CreateResult::kFailed : CreateResult::kCreated;
  }
  if (errno == ENOTDIR) return CreateResult::kFailed;
  // A name that does not exist needs its folder; a dangling symbolic link
  // (lstat finds it) is left to the create, which makes the link's target.
  if (errno != ENOENT || lstat(name, &out_st) == 0) return CreateResult::kCreated;
  const std::string folder = FolderOf(name);
  if (stat(folder.c_str(), &out_st) != 0 || !S_ISDIR(out_st.st_mode)) return CreateResult::kFailed;
  return CreateResult::kCreated;
}

CreateResult CreateOutputFile(const char* name, int input_fd, int* out_fd) {
  // Asked before opening: an input that refuses to be opened for writing
  // (immutable) is still recognised.
  const CreateResult named = CheckOutputName(name, input_fd);
  if (named != CreateResult::kCreated) return named;
  struct stat in_st, out_st;
  if (fstat(input_fd, &in_st) != 0) return CreateResult::kFailed;

  bool created = false;
  const int fd = OpenForWriting(name, &created);
  if (fd < 0) return CreateResult::kFailed;
  // Asked again on what was opened, in case the name changed meanwhile; only
  // once it is known not to be the input may the file be emptied.
  CreateResult result = CreateResult::kCreated;
  if (fstat(fd, &out_st) != 0) {
    result = CreateResult::kFailed;
  } else if (SameFile(in_st, out_st)) {
    result = CreateResult::kSameAsInput;
  } else if (!created && S_ISREG(out_st.st_mode) && ftruncate(fd, 0) != 0) {
    result = CreateResult::kFailed;
  }
  if (result == CreateResult::kCreated) {
    if (fd < kTrackedDescriptors) g_may_wait[fd] = !S_ISREG(out_st.st_mode);
    *out_fd = fd;
    return result;
  }
  // The failure is what is reported; a failed close or unlink on top of it
  // changes nothing for the caller.
  static_cast<void>(close(fd));
  if (created) static_cast<void>(unlink(name));
  return result;
}

bool ReadBlock(int fd, void* buffer, std::size_t count) {
  auto* p = static_cast<unsigned char*>(buffer);
  while (count > 0) {
    ssize_t n = read(fd, p, count);
    if (n < 0 && Interrupted()) continue;
    if (n <= 0) return false;
    p += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

std::int64_t PeekAtStart(int fd, void* buffer, std::size_t count) {
  auto* p = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = pread(fd, p + done, count - done, static_cast<off_t>(done));
    if (n < 0 && Interrupted()) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(done);
}

bool WriteBlock(int fd, const void* buffer, std::size_t count) {
  // A short count is followed by one more write for the rest: on a full disk
  // or at a size limit that write fails and reports why; into a pipe it goes on.
  const auto* p = static_cast<const unsigned char*>(buffer);
  if (g_wait_hook != nullptr && fd >= 0 && fd < kTrackedDescriptors && g_may_wait[fd] &&
      count > 0) {
    struct pollfd ready = {fd, POLLOUT, 0};
    if (poll(&ready, 1, 0) == 0) g_wait_hook();
  }
  while (count > 0) {
    ssize_t n = write(fd, p, count);
    if (n < 0 && Interrupted()) continue;
    if (n <= 0) return false;
    p += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

std::size_t NextBlockLength(std::int64_t remaining, std::size_t block_size) {
  return remaining < static_cast<std::int64_t>(block_size) ? static_cast<std::size_t>(remaining)
                                                           : block_size;
}

std::int64_t FileSize(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

bool SeekToStart(int fd) { return lseek(fd, 0, SEEK_SET) == 0; }

bool CloseFile(int fd) {
  if (fd >= 0 && fd < kTrackedDescriptors) g_may_wait[fd] = false;
  return close(fd) == 0;
}
