// SPDX-License-Identifier: MIT
/* Runs a command on a fresh pseudo-terminal and plays the terminal: answers
 * the cursor-position question (ESC [ 6 n) with row 1, column 1 and throws
 * the rest of the output away. Exits with the command's status. For timing
 * normify on a terminal without a screen on which to draw it. With
 * NORMIFY_PTY_COUNT=FILE in the environment it writes to FILE how many bytes
 * the command sent to the terminal.
 *
 * A slower or worse terminal, for bench/terminal.sh:
 *   NORMIFY_PTY_ANSWER=MS     answers each question MS milliseconds after it
 *                             came; "never" leaves every question unanswered
 *   NORMIFY_PTY_STOP=MS       types Ctrl-Z (byte 26) MS milliseconds after the
 *                             first question
 *   NORMIFY_PTY_LOG=FILE      copies every byte the command sent to the
 *                             terminal into FILE
 * Without them it answers at once, as it always did.
 *
 *   normify_pty COMMAND [ARG...]
 */
#define _GNU_SOURCE
#include <errno.h>
#include <poll.h>
#include <pty.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

static long long now_millis(void) {
  struct timeval t;
  gettimeofday(&t, NULL);
  return (long long)t.tv_sec * 1000 + t.tv_usec / 1000;
}

/* A number of milliseconds from the environment, or `fallback`; "never"
 * gives -1. */
static long long env_millis(const char* name, long long fallback) {
  const char* text = getenv(name);
  if (text == NULL || *text == '\0') return fallback;
  if (strcmp(text, "never") == 0) return -1;
  return atoll(text);
}

static void put(int fd, const char* bytes, size_t count) {
  if (write(fd, bytes, count) < 0) perror("write");
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: normify_pty COMMAND [ARG...]\n");
    return 2;
  }
  const long long answer_delay = env_millis("NORMIFY_PTY_ANSWER", 0);
  const long long stop_delay = env_millis("NORMIFY_PTY_STOP", -1);
  FILE* log = NULL;
  const char* log_path = getenv("NORMIFY_PTY_LOG");
  if (log_path != NULL && (log = fopen(log_path, "w")) == NULL) {
    perror(log_path);
    return 2;
  }
  struct winsize size = {.ws_row = 25, .ws_col = 80};
  int master;
  pid_t pid = forkpty(&master, NULL, NULL, &size);
  if (pid < 0) {
    perror("forkpty");
    return 2;
  }
  if (pid == 0) {
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  static const char kQuestion[] = "\x1b[6n";
  static const char kAnswer[] = "\x1b[1;1R";
  char buffer[65536];
  size_t matched = 0; /* bytes of kQuestion seen so far, across reads */
  unsigned long long total = 0;
  /* The answers still to give, by the time they are due, oldest first. */
  enum { kMaxPending = 64 };
  long long pending[kMaxPending];
  size_t pending_count = 0;
  long long stop_at = -1; /* when Ctrl-Z is due, once */
  int questions = 0;
  for (;;) {
    long long next = -1;
    if (pending_count > 0) next = pending[0];
    if (stop_at >= 0 && (next < 0 || stop_at < next)) next = stop_at;
    int wait = -1;
    if (next >= 0) {
      const long long left = next - now_millis();
      wait = left > 0 ? (int)left : 0;
    }
    struct pollfd p = {master, POLLIN, 0};
    const int ready = poll(&p, 1, wait);
    if (ready < 0 && errno != EINTR) break;
    const long long now = now_millis();
    while (pending_count > 0 && pending[0] <= now) {
      put(master, kAnswer, sizeof kAnswer - 1);
      memmove(pending, pending + 1, (pending_count - 1) * sizeof pending[0]);
      --pending_count;
    }
    if (stop_at >= 0 && stop_at <= now) {
      put(master, "\x1a", 1);
      stop_at = -1;
    }
    if (ready <= 0) continue;
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break; /* EIO once the command has gone */
    total += (unsigned long long)n;
    if (log != NULL) fwrite(buffer, 1, (size_t)n, log);
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] == kQuestion[matched]) {
        if (++matched == sizeof kQuestion - 1) {
          matched = 0;
          if (questions++ == 0 && stop_delay >= 0) stop_at = now_millis() + stop_delay;
          if (answer_delay == 0) {
            put(master, kAnswer, sizeof kAnswer - 1);
          } else if (answer_delay > 0 && pending_count < kMaxPending) {
            pending[pending_count++] = now_millis() + answer_delay;
          }
        }
      } else {
        matched = buffer[i] == kQuestion[0];
      }
    }
  }
  if (log != NULL && fclose(log) != 0) perror(log_path);
  int status;
  if (waitpid(pid, &status, 0) < 0) return 2;
  const char* count_path = getenv("NORMIFY_PTY_COUNT");
  if (count_path != NULL) {
    FILE* f = fopen(count_path, "w");
    if (f == NULL || fprintf(f, "%llu\n", total) < 0 || fclose(f) != 0) {
      perror(count_path);
      return 2;
    }
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
