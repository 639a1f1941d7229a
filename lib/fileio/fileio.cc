// SPDX-License-Identifier: MIT
#include "lib/fileio/fileio.h"

#include <cerrno>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

// Sizes and offsets are 64-bit on every system the tools build for (the build
// asks for 64-bit offsets where the default is 32).
static_assert(sizeof(off_t) == 8, "off_t must hold any file size");

namespace {

const volatile sig_atomic_t* g_break_flag = nullptr;
WaitHook g_wait_hook = nullptr;

bool BreakPending() { return g_break_flag != nullptr && *g_break_flag != 0; }

}  // namespace

void SetBreakFlag(const volatile sig_atomic_t* flag) { g_break_flag = flag; }

void SetWaitHook(WaitHook hook) { g_wait_hook = hook; }

int OpenInputFile(const char* name) {
  // O_NONBLOCK so that a FIFO without a writer cannot hang the open; it is
  // refused right after anyway, and on a regular file the flag changes nothing.
  int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  const bool examined = fstat(fd, &st) == 0;
  if (!examined || !S_ISREG(st.st_mode)) {
    const int error = !examined ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    close(fd);
    errno = error;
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

// open(2) again after an interruption, unless the break flag is set: then
// -1 with *interrupted set.
int OpenRetrying(const char* name, int flags, bool* interrupted) {
  for (;;) {
    const int fd = open(name, flags, 0666);
    if (fd >= 0 || errno != EINTR) return fd;
    if (BreakPending()) {
      *interrupted = true;
      return -1;
    }
  }
}

// How long a FIFO's open waits between two tries for its reader.
constexpr int kFifoRetryMillis = 20;

// Opening a FIFO waits for its reader. A blocking open would also wait
// through a Ctrl-C that came just before it began, so the wait is made of
// non-blocking tries, kFifoRetryMillis apart, the break flag looked at after
// each; the descriptor stays non-blocking, as every output that may wait.
int OpenFifoForWriting(const char* name, bool* interrupted) {
  for (;;) {
    const int fd = open(name, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) return fd;
    if (errno != ENXIO && errno != EINTR) return -1;
    if (BreakPending()) {
      *interrupted = true;
      return -1;
    }
    // A pause of its own: poll with no descriptors only waits, and a signal
    // ends it early.
    if (poll(nullptr, 0, kFifoRetryMillis) < 0 && errno != EINTR) return -1;
  }
}

// Opens `name` for writing without emptying it; *created says whether this
// open made the file. O_EXCL tells that apart; a name that exists (or a
// dangling symbolic link, whose target O_EXCL refuses to make) is opened as
// it is, and the second open creates that link's target as a plain open
// would. -1 with *interrupted set when a Ctrl-C ended the open.
int OpenForWriting(const char* name, bool* created, bool* interrupted) {
  struct stat st;
  *created = false;
  if (stat(name, &st) == 0 && S_ISFIFO(st.st_mode)) {
    if (g_wait_hook != nullptr) g_wait_hook();
    return OpenFifoForWriting(name, interrupted);
  }
  int fd = OpenRetrying(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, interrupted);
  *created = fd >= 0;
  if (fd < 0 && !*interrupted && errno == EEXIST)
    fd = OpenRetrying(name, O_WRONLY | O_CREAT | O_CLOEXEC, interrupted);
  return fd;
}

// Writes into a pipe, socket or device return at once with what it takes
// now; WriteOutputBlock waits for the rest.
bool MakeNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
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
    if (!S_ISDIR(out_st.st_mode)) return CreateResult::kCreated;
    errno = EISDIR;
    return CreateResult::kFailed;
  }
  if (errno == ENOTDIR) return CreateResult::kFailed;
  // A name that does not exist needs its folder; a dangling symbolic link
  // (lstat finds it) is left to the create, which makes the link's target.
  if (errno != ENOENT || lstat(name, &out_st) == 0) return CreateResult::kCreated;
  const std::string folder = FolderOf(name);
  if (stat(folder.c_str(), &out_st) != 0) return CreateResult::kFailed;
  if (!S_ISDIR(out_st.st_mode)) {
    errno = ENOTDIR;
    return CreateResult::kFailed;
  }
  return CreateResult::kCreated;
}

CreateResult CreateOutputFile(const char* name, int input_fd, int* out_fd) {
  // Asked before opening: an input that refuses to be opened for writing
  // (immutable) is still recognised.
  const CreateResult named = CheckOutputName(name, input_fd);
  if (named != CreateResult::kCreated) return named;
  struct stat in_st, out_st;
  if (fstat(input_fd, &in_st) != 0) return CreateResult::kFailed;

  bool created = false, interrupted = false;
  const int fd = OpenForWriting(name, &created, &interrupted);
  if (fd < 0) return interrupted ? CreateResult::kInterrupted : CreateResult::kFailed;
  // Asked again on what was opened, in case the name changed meanwhile; only
  // once it is known not to be the input may the file be emptied.
  CreateResult result = CreateResult::kCreated;
  if (fstat(fd, &out_st) != 0) {
    result = CreateResult::kFailed;
  } else if (SameFile(in_st, out_st)) {
    result = CreateResult::kSameAsInput;
  } else if (S_ISREG(out_st.st_mode)) {
    if (!created && ftruncate(fd, 0) != 0) result = CreateResult::kFailed;
  } else if (!MakeNonBlocking(fd)) {
    result = CreateResult::kFailed;
  }
  if (result == CreateResult::kCreated) {
    *out_fd = fd;
    return result;
  }
  // The failure is what is reported; a failed close or unlink on top of it
  // changes nothing for the caller, nor the error number it reads.
  const int error = errno;
  static_cast<void>(close(fd));
  if (created) static_cast<void>(unlink(name));
  errno = error;
  return result;
}

bool OutputMayWait(int fd) {
  struct stat st;
  return fstat(fd, &st) != 0 || !S_ISREG(st.st_mode);
}

IoResult ReadBlock(int fd, void* buffer, std::size_t count) {
  auto* p = static_cast<unsigned char*>(buffer);
  while (count > 0) {
    const ssize_t n = read(fd, p, count);
    if (n < 0 && errno == EINTR) {
      if (BreakPending()) return IoResult::kInterrupted;
      continue;
    }
    if (n == 0) errno = 0;  // the end of the file: no system error
    if (n <= 0) return IoResult::kFailed;
    p += n;
    count -= static_cast<std::size_t>(n);
    // A read that stops short may have been cut by a signal; the next one
    // may wait or find the end.
    if (count > 0 && BreakPending()) return IoResult::kInterrupted;
  }
  return IoResult::kDone;
}

IoResult ReadSome(int fd, void* buffer, std::size_t count, std::size_t* got) {
  *got = 0;
  if (count == 0) return IoResult::kDone;
  for (;;) {
    const ssize_t n = read(fd, buffer, count);
    if (n >= 0) {
      *got = static_cast<std::size_t>(n);
      return IoResult::kDone;
    }
    if (errno != EINTR) return IoResult::kFailed;
    if (BreakPending()) return IoResult::kInterrupted;
  }
}

IoResult PeekAtStart(int fd, void* buffer, std::size_t count, std::size_t* got) {
  auto* p = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = pread(fd, p + done, count - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) {
      if (BreakPending()) return IoResult::kInterrupted;
      continue;
    }
    if (n < 0) return IoResult::kFailed;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  *got = done;
  return IoResult::kDone;
}

namespace {

// Waits until `fd` takes bytes again (or has an error, which the next write
// reports), after the wait hook. Every signal is held back from the look at
// the break flag until ppoll lets them in, so that a Ctrl-C that comes just
// before the wait ends it as one during the wait does; any other signal
// interrupts the wait, and it begins again.
IoResult WaitForOutput(int fd) {
  for (;;) {
    if (g_wait_hook != nullptr) g_wait_hook();
    sigset_t all, before;
    if (sigfillset(&all) != 0 || pthread_sigmask(SIG_BLOCK, &all, &before) != 0)
      return IoResult::kFailed;
    const bool pending = BreakPending();
    struct pollfd ready = {fd, POLLOUT, 0};
    const int n = pending ? 0 : ppoll(&ready, 1, nullptr, &before);
    const int error = errno;
    if (pthread_sigmask(SIG_SETMASK, &before, nullptr) != 0) return IoResult::kFailed;
    if (pending) return IoResult::kInterrupted;
    if (n > 0) return IoResult::kDone;
    if (n < 0 && error == EINTR) continue;
    errno = error;
    return IoResult::kFailed;
  }
}

}  // namespace

IoResult WriteOutputBlock(int fd, const void* buffer, std::size_t count) {
  const auto* p = static_cast<const unsigned char*>(buffer);
  while (count > 0) {
    const ssize_t n = write(fd, p, count);
    if (n > 0) {
      p += n;
      count -= static_cast<std::size_t>(n);
      // A short count is followed by one more write for the rest: on a full
      // disk or at a size limit that write fails and reports why; into a
      // pipe it goes on. A blocking pipe that a signal interrupts after it
      // took part of the block stops short too, and would block again on
      // the rest: the break flag is looked at first.
      if (count > 0 && BreakPending()) return IoResult::kInterrupted;
      continue;
    }
    if (n < 0 && errno == EINTR) {
      if (BreakPending()) return IoResult::kInterrupted;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const IoResult waited = WaitForOutput(fd);
      if (waited != IoResult::kDone) return waited;
      continue;
    }
    return IoResult::kFailed;
  }
  return IoResult::kDone;
}

bool WriteBlock(int fd, const void* buffer, std::size_t count) {
  const auto* p = static_cast<const unsigned char*>(buffer);
  while (count > 0) {
    const ssize_t n = write(fd, p, count);
    if (n < 0 && errno == EINTR) continue;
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

bool EmptyFile(int fd) { return ftruncate(fd, 0) == 0 && lseek(fd, 0, SEEK_SET) == 0; }

bool CloseFile(int fd) { return close(fd) == 0; }
