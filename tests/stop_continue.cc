// SPDX-License-Identifier: MIT
// stop_continue [--print TEXT] [--wait] MODES_FILE PROGRAM [ARG...]
// stop_continue --background MODES_FILE PROGRAM [ARG...]
// stop_continue --foreground-later MODES_FILE PROGRAM [ARG...]
// stop_continue --sigstop MODES_FILE PROGRAM [ARG...]
// stop_continue --print TEXT --bg MODES_FILE PROGRAM [ARG...]
//
// Plays the part of a job-control shell for one program, so that a test can
// stop it with Ctrl-Z and go on, or start it in the background.
//
// The program runs in a process group of its own in the foreground of this
// terminal; this process stays in the session, so the group is not orphaned
// and a Ctrl-Z really stops it. Once it has stopped, the terminal's local
// modes are written to MODES_FILE as "stopped LFLAG" and TEXT (--print) is
// written to the terminal, as a shell's lines; it is continued in the
// foreground, and 0.3 s later the modes are written again as "running LFLAG"
// and the program gets SIGINT, or (--wait) it is left to end by itself.
//
// --background: the group never gets the terminal, as after `PROGRAM &`.
// Should the program stop, "stopped" is written to MODES_FILE, it is killed
// and the status is 150, as bash reports a stopped job.
//
// --foreground-later: started in the background as with --background; 0.2 s
// later the group gets the terminal, as from `fg` (which sends a running job
// no SIGCONT); 0.3 s after that (or once the modes change, 3 s at most) the
// modes are written as "running LFLAG" and the program gets SIGINT.
//
// --sigstop: once the program has changed the terminal's modes, it is stopped
// with SIGSTOP, which it never sees; the modes from before it started are put
// back, as a shell puts back its own, and it goes on as after a Ctrl-Z.
//
// --bg: after the Ctrl-Z and TEXT, the program is continued in the
// background, as with `bg`, and left to end there.
//
// --read-stopped KEYS_FILE: while the program is stopped, whatever reaches
// the terminal's input within 1.5 s is read, as the shell would read it, and
// written to KEYS_FILE.
//
// The exit status is otherwise the program's.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr int kStoppedJobStatus = 150;

bool AppendLine(const char* path, const std::string& line) {
  FILE* f = std::fopen(path, "a");
  if (f == nullptr) return false;
  const bool put = std::fputs((line + "\n").c_str(), f) >= 0;
  return std::fclose(f) == 0 && put;
}

bool AppendModes(const char* path, const char* label) {
  struct termios modes;
  if (tcgetattr(STDIN_FILENO, &modes) != 0) return false;
  char flags[32];
  std::snprintf(flags, sizeof flags, " %lx", static_cast<unsigned long>(modes.c_lflag));
  return AppendLine(path, label + std::string(flags));
}

bool WriteAll(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool ModesAre(const struct termios& modes) {
  struct termios now;
  return tcgetattr(STDIN_FILENO, &now) == 0 && now.c_lflag == modes.c_lflag;
}

void Pause(long millis) {
  struct timespec pause = {0, millis * 1000000L};
  while (nanosleep(&pause, &pause) != 0) {
  }
}

int StatusOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

// What reaches the terminal's input within 1.5 s, without echo, into `path`.
bool ReadKeys(const char* path) {
  struct termios saved, raw;
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return false;
  raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return false;
  std::string keys;
  struct pollfd p = {STDIN_FILENO, POLLIN, 0};
  while (poll(&p, 1, 1500) > 0) {
    char buffer[256];
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) break;
    keys.append(buffer, static_cast<std::size_t>(n));
  }
  if (tcsetattr(STDIN_FILENO, TCSANOW, &saved) != 0) return false;
  FILE* f = std::fopen(path, "w");
  return f != nullptr && std::fwrite(keys.data(), 1, keys.size(), f) == keys.size() &&
         std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string print;
  const char* keys_file = nullptr;
  bool wait_for_end = false, background = false, foreground_later = false, sigstop = false,
       bg = false;
  int arg = 1;
  for (; arg < argc && std::strncmp(argv[arg], "--", 2) == 0; ++arg) {
    if (std::strcmp(argv[arg], "--print") == 0 && arg + 1 < argc) {
      print = argv[++arg];
    } else if (std::strcmp(argv[arg], "--wait") == 0) {
      wait_for_end = true;
    } else if (std::strcmp(argv[arg], "--background") == 0) {
      background = true;
    } else if (std::strcmp(argv[arg], "--foreground-later") == 0) {
      foreground_later = true;
    } else if (std::strcmp(argv[arg], "--read-stopped") == 0 && arg + 1 < argc) {
      keys_file = argv[++arg];
    } else if (std::strcmp(argv[arg], "--sigstop") == 0) {
      sigstop = true;
    } else if (std::strcmp(argv[arg], "--bg") == 0) {
      bg = true;
    } else {
      break;
    }
  }
  if (argc - arg < 2) {
    std::fprintf(stderr,
                 "usage: stop_continue [--print TEXT] [--wait] [--background] "
                 "[--foreground-later] MODES_FILE PROGRAM [ARG...]\n");
    return 100;
  }
  const char* modes_file = argv[arg];
  char** program = argv + arg + 1;
  // Handing the terminal to the program's group makes this process a
  // background one, which must not be stopped for touching the terminal.
  std::signal(SIGTTOU, SIG_IGN);
  int go[2];
  if (pipe(go) != 0) return 101;
  pid_t pid = fork();
  if (pid < 0) return 102;
  if (pid == 0) {
    char c;
    close(go[1]);
    if (setpgid(0, 0) != 0 || read(go[0], &c, 1) != 1) _exit(103);
    std::signal(SIGTTOU, SIG_DFL);
    execv(program[0], program);
    _exit(104);
  }
  close(go[0]);
  if (setpgid(pid, pid) != 0 && getpgid(pid) != pid) return 105;
  const bool start_in_background = background || foreground_later;
  if ((!start_in_background && tcsetpgrp(STDIN_FILENO, pid) != 0) || write(go[1], "g", 1) != 1) {
    return 106;
  }

  int status;
  struct termios shell_modes;
  if (tcgetattr(STDIN_FILENO, &shell_modes) != 0) return 118;
  if (sigstop) {
    for (int i = 0; i < 500 && ModesAre(shell_modes); ++i) Pause(10);
    Pause(100);
    if (kill(-pid, SIGSTOP) != 0) return 119;
  }
  if (foreground_later) {
    struct termios before;
    if (tcgetattr(STDIN_FILENO, &before) != 0) return 116;
    Pause(200);
    if (tcsetpgrp(STDIN_FILENO, pid) != 0) return 115;
    // At least 0.3 s, and on a slow machine until the modes change (3 s at most).
    Pause(300);
    for (int i = 0; i < 270 && ModesAre(before); ++i) Pause(10);
    if (!AppendModes(modes_file, "running")) return 110;
    if (kill(pid, SIGINT) != 0) return 111;
  } else {
    if (waitpid(pid, &status, WUNTRACED) != pid) return 107;
    if (background) {
      if (!WIFSTOPPED(status)) return StatusOf(status);
      if (!AppendLine(modes_file, "stopped")) return 108;
      if (kill(pid, SIGKILL) != 0 || waitpid(pid, &status, 0) != pid) return 117;
      return kStoppedJobStatus;
    }
    if (!WIFSTOPPED(status)) return 107;
    if (tcsetpgrp(STDIN_FILENO, getpgrp()) != 0) return 120;
    if (sigstop && tcsetattr(STDIN_FILENO, TCSANOW, &shell_modes) != 0) return 121;
    if (!AppendModes(modes_file, "stopped")) return 108;
    if (!print.empty() && !WriteAll(print)) return 113;
    if (keys_file != nullptr && !ReadKeys(keys_file)) return 122;
    if (bg) {
      if (kill(-pid, SIGCONT) != 0) return 109;
    } else if (tcsetpgrp(STDIN_FILENO, pid) != 0 || kill(-pid, SIGCONT) != 0) {
      return 109;
    }
    if (!wait_for_end && !bg) {
      Pause(300);
      if (!AppendModes(modes_file, "running")) return 110;
      if (kill(pid, SIGINT) != 0) return 111;
    }
  }
  if (waitpid(pid, &status, 0) != pid) return 112;
  // The terminal back to this process, as a shell takes it back.
  if (tcsetpgrp(STDIN_FILENO, getpgrp()) != 0) return 114;
  return StatusOf(status);
}
