// SPDX-License-Identifier: MIT
// console_next_reader KEYS_FILE PROGRAM [ARG...]: runs PROGRAM on this
// terminal as a shell without job control does, waits for it, and then reads,
// as the next program would, whatever the terminal's input holds for 0.3 s
// (no echo, no canonical lines) into KEYS_FILE. The exit status is the
// program's, 128 + N after signal N.
#include <cstdio>
#include <string>

#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: console_next_reader KEYS_FILE PROGRAM [ARG...]\n");
    return 100;
  }
  const pid_t pid = fork();
  if (pid < 0) return 101;
  if (pid == 0) {
    execv(argv[2], argv + 2);
    _exit(102);
  }
  int status;
  if (waitpid(pid, &status, 0) != pid) return 103;

  struct termios saved, raw;
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return 104;
  raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return 105;
  std::string keys;
  struct pollfd p = {STDIN_FILENO, POLLIN, 0};
  while (poll(&p, 1, 300) > 0) {
    char buffer[256];
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) break;
    keys.append(buffer, static_cast<std::size_t>(n));
  }
  if (tcsetattr(STDIN_FILENO, TCSANOW, &saved) != 0) return 106;
  FILE* f = std::fopen(argv[1], "w");
  if (f == nullptr || std::fwrite(keys.data(), 1, keys.size(), f) != keys.size() ||
      std::fclose(f) != 0) {
    return 107;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
