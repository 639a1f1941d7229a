#include "fileio/fileio.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

CreateResult CreateOutputFile(const char* name, int input_fd, int* out_fd) {
  // Opened without O_TRUNC: only once it is known not to be the input may the
  // file be emptied.
  // Opening a FIFO waits for its reader.
  int fd;
  do {
    fd = open(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && Interrupted());
  if (fd < 0) return CreateResult::kFailed;
  struct stat out_st, in_st;
  if (fstat(fd, &out_st) != 0 || fstat(input_fd, &in_st) != 0) {
    close(fd);
    return CreateResult::kFailed;
  }
  if (out_st.st_dev == in_st.st_dev && out_st.st_ino == in_st.st_ino) {
    close(fd);
    return CreateResult::kSameAsInput;
  }
  if (S_ISREG(out_st.st_mode) && ftruncate(fd, 0) != 0) {
    close(fd);
    return CreateResult::kFailed;
  }
  *out_fd = fd;
  return CreateResult::kCreated;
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

bool WriteBlock(int fd, const void* buffer, std::size_t count) {
  // A short count is followed by one more write for the rest: on a full disk
  // or at a size limit that write fails and reports why; into a pipe it goes on.
  const auto* p = static_cast<const unsigned char*>(buffer);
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

bool CloseFile(int fd) { return close(fd) == 0; }

void IgnoreBrokenPipes() { signal(SIGPIPE, SIG_IGN); }
