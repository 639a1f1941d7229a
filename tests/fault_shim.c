// SPDX-License-Identifier: MIT
/* A preload library that makes one chosen read, write or close fail, or
 * makes every transfer take the retries a program must be ready for, to
 * reach the failure and retry paths of programs that work on local files.
 *
 * Only calls on regular files count, so terminal and pipe traffic is never
 * touched. Each of these variables names the call, counted from 1 per
 * function, that fails with EIO:
 *   FAULT_READ_AT=N    the Nth read
 *   FAULT_WRITE_AT=N   the Nth write
 *   FAULT_CLOSE_AT=N   the Nth close (the descriptor is closed all the same,
 *                      as Linux does on a failed close)
 *   FAULT_SHRINK_AT=N  the Nth read delivers at most half the bytes asked
 *                      for (a short read); it shares the read count
 * These two hold for every read and write (and add to the counts above):
 *   FAULT_EINTR=1      each one is first interrupted (-1 with EINTR, nothing
 *                      moved) and goes ahead when it is made again
 *   FAULT_SHORT=1      each one moves at most half of what it is given,
 *                      at least one byte
 * And one that holds a program in place:
 *   FAULT_HOLD_READ_AT=N  the Nth read on a regular file (counted on its own)
 *                      never returns: it creates the file FAULT_HOLD_MARK,
 *                      when that is set, so that a test sees the program
 *                      held, and waits for a signal to end the program;
 *                      with FAULT_HOLD_EINTR=1 it fails with EINTR once a
 *                      signal has been handled instead, as a read that a
 *                      Ctrl-C interrupts does
 * And one that pauses a program until the test lets it go on:
 *   FAULT_PAUSE=CALL:N  CALL read or lseek: the Nth such call on a regular
 *                      file (counted on its own) first creates
 *                      FAULT_HOLD_MARK, then waits until a writer has opened
 *                      and closed the named pipe FAULT_PAUSE_PIPE, then goes
 *                      ahead as made: a test changes a file under the
 *                      program at a known call, and no clock decides when
 * Only direct calls are seen: stdio and C++ streams go around the wrappers.
 * Built without sanitizers, as it is preloaded into sanitized programs. */
#define _GNU_SOURCE
/* lseek and lseek64 are each wrapped under their own names and types. */
#undef _FILE_OFFSET_BITS
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

typedef ssize_t ReadFn(int, void*, size_t);
typedef ssize_t WriteFn(int, const void*, size_t);
typedef int CloseFn(int);

static void* Next(const char* name) {
  void* fn = dlsym(RTLD_NEXT, name);
  if (fn == NULL) abort();
  return fn;
}

/* 0 when the variable is missing or not a positive number. */
static long Target(const char* variable) {
  const char* text = getenv(variable);
  if (text == NULL) return 0;
  char* end;
  long n = strtol(text, &end, 10);
  return (end != text && *end == '\0' && n > 0) ? n : 0;
}

static int IsRegular(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

static long read_calls, write_calls, close_calls;

/* The retry modes: 1 when `variable` is set to 1 and `fd` is a regular file. */
static int Mode(int fd, const char* variable) {
  const char* text = getenv(variable);
  if (text == NULL || text[0] != '1' || text[1] != '\0') return 0;
  int saved = errno;
  int regular = IsRegular(fd);
  errno = saved;
  return regular;
}

/* Under FAULT_EINTR every other read, and every other write, on a regular
 * file is interrupted: the first of each pair, so that its retry goes
 * through. */
static int interrupted_read, interrupted_write;

static int Interrupt(int fd, int* interrupted) {
  if (!Mode(fd, "FAULT_EINTR")) return 0;
  *interrupted = !*interrupted;
  if (!*interrupted) return 0;
  errno = EINTR;
  return 1;
}

static size_t Shorten(int fd, size_t count) {
  if (count > 1 && Mode(fd, "FAULT_SHORT")) return count / 2;
  return count;
}

/* Counts a call on a regular file when either variable is set and
 * says which of them, if any, names this call: 1 for the first, 2 for the
 * second. */
static int Pick(int fd, long* calls, const char* first, const char* second) {
  long a = Target(first);
  long b = second != NULL ? Target(second) : 0;
  if (a == 0 && b == 0) return 0;
  int saved = errno;
  int regular = IsRegular(fd);
  errno = saved;
  if (!regular) return 0;
  long n = __atomic_add_fetch(calls, 1, __ATOMIC_SEQ_CST);
  if (n == a) return 1;
  if (n == b) return 2;
  return 0;
}

static long held_calls;

/* Tells the test the program is held: the file FAULT_HOLD_MARK. */
static void MarkHeld(void) {
  const char* mark = getenv("FAULT_HOLD_MARK");
  if (mark != NULL) {
    int fd = open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
  }
}

static void Hold(void) {
  MarkHeld();
  const char* interruptible = getenv("FAULT_HOLD_EINTR");
  for (;;) {
    pause();
    if (interruptible != NULL && interruptible[0] == '1') return;
  }
}

static long paused_reads, paused_seeks;

/* Whether FAULT_PAUSE names `call` and this is its Nth call on a regular
 * file. */
static int PauseHere(int fd, const char* call, long* calls) {
  const char* text = getenv("FAULT_PAUSE");
  size_t length = strlen(call);
  if (text == NULL || strncmp(text, call, length) != 0 || text[length] != ':') return 0;
  char* end;
  long n = strtol(text + length + 1, &end, 10);
  if (end == text + length + 1 || *end != '\0' || n <= 0) return 0;
  int saved = errno;
  int regular = IsRegular(fd);
  errno = saved;
  return regular && __atomic_add_fetch(calls, 1, __ATOMIC_SEQ_CST) == n;
}

/* Marks the program held, then waits for a writer to open the pipe (the
 * open blocks until one does) and to close it (the read then ends). */
static void Pause(void) {
  static ReadFn* real;
  if (real == NULL) real = (ReadFn*)Next("read");
  int saved = errno;
  MarkHeld();
  const char* pipe = getenv("FAULT_PAUSE_PIPE");
  int fd = pipe != NULL ? open(pipe, O_RDONLY | O_CLOEXEC) : -1;
  if (fd >= 0) {
    char byte;
    while (real(fd, &byte, 1) > 0) {
    }
    close(fd);
  }
  errno = saved;
}

ssize_t read(int fd, void* buf, size_t count) {
  static ReadFn* real;
  if (real == NULL) real = (ReadFn*)Next("read");
  if (PauseHere(fd, "read", &paused_reads)) Pause();
  if (Pick(fd, &held_calls, "FAULT_HOLD_READ_AT", NULL) == 1) {
    Hold();
    errno = EINTR;
    return -1;
  }
  if (Interrupt(fd, &interrupted_read)) return -1;
  count = Shorten(fd, count);
  switch (Pick(fd, &read_calls, "FAULT_READ_AT", "FAULT_SHRINK_AT")) {
    case 1:
      errno = EIO;
      return -1;
    case 2:
      return real(fd, buf, count / 2);
    default:
      return real(fd, buf, count);
  }
}

/* Fortified builds call this instead of read. */
ssize_t __read_chk(int fd, void* buf, size_t count, size_t buflen) {
  if (count > buflen) abort();
  return read(fd, buf, count);
}

ssize_t write(int fd, const void* buf, size_t count) {
  static WriteFn* real;
  if (real == NULL) real = (WriteFn*)Next("write");
  if (Interrupt(fd, &interrupted_write)) return -1;
  count = Shorten(fd, count);
  if (Pick(fd, &write_calls, "FAULT_WRITE_AT", NULL) == 1) {
    errno = EIO;
    return -1;
  }
  return real(fd, buf, count);
}

int close(int fd) {
  static CloseFn* real;
  if (real == NULL) real = (CloseFn*)Next("close");
  int fail = Pick(fd, &close_calls, "FAULT_CLOSE_AT", NULL) == 1;
  int r = real(fd);
  if (fail && r == 0) {
    errno = EIO;
    return -1;
  }
  return r;
}

typedef off_t LseekFn(int, off_t, int);
typedef off64_t Lseek64Fn(int, off64_t, int);

off_t lseek(int fd, off_t offset, int whence) {
  static LseekFn* real;
  if (real == NULL) real = (LseekFn*)Next("lseek");
  if (PauseHere(fd, "lseek", &paused_seeks)) Pause();
  return real(fd, offset, whence);
}

/* What a program built with 64-bit file offsets on a 32-bit system calls. */
off64_t lseek64(int fd, off64_t offset, int whence) {
  static Lseek64Fn* real;
  if (real == NULL) real = (Lseek64Fn*)Next("lseek64");
  if (PauseHere(fd, "lseek", &paused_seeks)) Pause();
  return real(fd, offset, whence);
}
