// SPDX-License-Identifier: MIT
/* Runs a command on a fresh pseudo-terminal and plays the terminal: answers
 * the cursor-position question (ESC [ 6 n) with row 1, column 1 and throws
 * the rest of the output away. Exits with the command's status. For timing
 * normify on a terminal without a screen on which to draw it. With
 * NORMIFY_PTY_COUNT=FILE in the environment it writes to FILE how many bytes
 * the command sent to the terminal.
 *
 *   normify_pty COMMAND [ARG...]
 */
#define _GNU_SOURCE
#include <errno.h>
#include <pty.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: normify_pty COMMAND [ARG...]\n");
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
  for (;;) {
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break; /* EIO once the command has gone */
    total += (unsigned long long)n;
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] == kQuestion[matched]) {
        if (++matched == sizeof kQuestion - 1) {
          if (write(master, kAnswer, sizeof kAnswer - 1) < 0) perror("write");
          matched = 0;
        }
      } else {
        matched = buffer[i] == kQuestion[0];
      }
    }
  }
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
