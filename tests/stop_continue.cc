// stop_continue MODES_FILE PROGRAM [ARG...]: plays the part of a job-control
// shell for one program, so that a test can stop it with Ctrl-Z and go on.
//
// The program runs in a process group of its own in the foreground of this
// terminal; this process stays in the session, so the group is not orphaned
// and a Ctrl-Z really stops it. Once it has stopped, the terminal's local
// modes are written to MODES_FILE as "stopped LFLAG"; it is continued in the
// foreground, and 0.3 s later the modes are written again as "running LFLAG"
// and the program gets SIGINT. The exit status is the program's.
#include <csignal>
#include <cstdio>

#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

bool AppendModes(const char* path, const char* label) {
  struct termios modes;
  if (tcgetattr(STDIN_FILENO, &modes) != 0) return false;
  FILE* f = std::fopen(path, "a");
  if (f == nullptr) return false;
  std::fprintf(f, "%s %lx\n", label, static_cast<unsigned long>(modes.c_lflag));
  return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: stop_continue MODES_FILE PROGRAM [ARG...]\n");
    return 100;
  }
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
    execv(argv[2], argv + 2);
    _exit(104);
  }
  close(go[0]);
  if (setpgid(pid, pid) != 0 && getpgid(pid) != pid) return 105;
  if (tcsetpgrp(STDIN_FILENO, pid) != 0 || write(go[1], "g", 1) != 1) return 106;

  int status;
  if (waitpid(pid, &status, WUNTRACED) != pid || !WIFSTOPPED(status)) return 107;
  if (!AppendModes(argv[1], "stopped")) return 108;
  if (tcsetpgrp(STDIN_FILENO, pid) != 0 || kill(pid, SIGCONT) != 0) return 109;
  struct timespec pause = {0, 300000000};
  nanosleep(&pause, nullptr);
  if (!AppendModes(argv[1], "running")) return 110;
  if (kill(pid, SIGINT) != 0) return 111;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return 112;
  return WEXITSTATUS(status);
}
