// SPDX-License-Identifier: MIT
// Runs a program for an end-to-end test, either on a pseudo-terminal whose
// output drives a libvterm screen (RunInTerminal) or with no controlling
// terminal at all (RunWithoutTerminal), and reports what it left behind:
// the screen and scrollback, the terminal modes, the exit status, stderr.
// Also small file helpers, a temporary directory per test and a FIFO whose
// reader leaves at once.
//
// FAULT_SHIM_PATH (a compile definition of every target that links
// term_harness) names the preload library built from fault_shim.c; see that
// file for the FAULT_* variables it reads.
#ifndef TESTS_TERM_HARNESS_H_
#define TESTS_TERM_HARNESS_H_

#include <termios.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

// True in a cross build, where every program the tests start runs under the
// emulator (qemu-user), started by a script of the build: a test that finds
// the program's own process or traces its system calls sees the emulator's
// instead, and skips.
#ifdef TERM_HARNESS_UNDER_EMULATOR
inline constexpr bool kProgramsUnderEmulator = true;
#else
inline constexpr bool kProgramsUnderEmulator = false;
#endif

struct TermOptions {
  std::vector<std::string> argv;  // argv[0] is the program's path (no PATH search)
  int rows = 25, cols = 80;       // emulator and pseudo-terminal size
  std::string prefill;            // fed to the emulator before the program starts,
                                  // e.g. 30 "\r\n" to put the cursor on the bottom row
  bool answer_position = true;    // false: the emulator's replies (the answer to
                                  // ESC [ 6 n) never reach the program
  std::vector<std::pair<std::string, std::string>> env;  // set in the child
  std::vector<std::string> unset_env;                    // removed in the child, after env
  std::string stdout_path;          // when set, the child's stdout goes to this file
  std::string stdin_path;           // when set, the child's stdin comes from this file
  long long fsize_limit = -1;       // >= 0: RLIMIT_FSIZE in the child, SIGXFSZ ignored
  std::string preload;              // LD_PRELOAD for the child (also adds
                                    // verify_asan_link_order=0 to ASAN_OPTIONS)
  std::string send_when;            // once this text shows on the screen (or has
  std::string send_bytes;           //   scrolled off), send_bytes is written to the
                                    //   terminal once, e.g. "\x03" for Ctrl-C
  double send_after_seconds = -1;   // >= 0: send send_bytes after this delay instead
  std::string then_when_file;       // once this file exists (after send_bytes went), then_bytes
  std::string then_bytes;           //   is written to the terminal once, e.g. "\x11" (Ctrl-Q)
  double answer_delay_seconds = 0;  // > 0: the emulator's replies reach the program
                                    //   only this long after they were made
  std::string resize_when;          // once this text shows on the screen, the terminal
  int resize_rows = 0;              //   becomes resize_rows x resize_cols (the program
  int resize_cols = 0;              //   gets SIGWINCH), once
  int resize_count = 1;             // > 1: a storm: the size goes back and forth
  double resize_interval_seconds = 0.02;  //   this often, ending on the new size
                                          //   (an odd count)
  bool driver_reports_size = true;        // false: the pseudo-terminal's size is 0 x 0
  std::string cwd;                        // the child's working directory when set
  double timeout_seconds = 20;            // then the child's process group gets SIGKILL
};
// The child always gets TERM=xterm-256color unless env sets TERM or unset_env
// removes it, whatever TERM the tests themselves run with.

struct TermResult {
  std::vector<std::string> rows;        // every screen row, trailing blanks cut
  std::vector<std::string> scrollback;  // rows that scrolled off the top while the
                                        // program ran, oldest first, blanks cut
  int cursor_row = 0, cursor_col = 0;   // 1-based
  bool exited = false;                  // from waitpid: exit_status is valid
  int exit_status = -1;
  int signal = 0;  // the signal that ended it, 0 if none
  bool timed_out = false;
  double seconds = 0;                // wall time of the run
  std::size_t bytes_received = 0;    // everything read from the terminal's master
  std::string stderr_text;           // everything the child wrote to stderr
  struct termios termios_before {};  // terminal modes before the start and
  struct termios termios_after {};   //   after the end (tcgetattr on the master)
  std::string Screen() const;        // rows joined with '\n', for failure messages
};
// Only in a harness built with libvterm (the terminal tests are left out
// without it).
TermResult RunInTerminal(const TermOptions& options);

// No controlling terminal (a new session without a terminal): stdin is
// /dev/null unless stdin_path, stdout is captured unless stdout_path.
// Uses argv, env, unset_env, stdin_path, stdout_path, fsize_limit, preload,
// cwd and timeout_seconds.
struct PlainResult {
  bool exited = false;
  int exit_status = -1;
  int signal = 0;
  bool timed_out = false;
  std::string stdout_text, stderr_text;
  double seconds = 0;
};
PlainResult RunWithoutTerminal(const TermOptions& options);

// Whole-file helpers; both throw std::runtime_error on failure.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

// A FIFO at `path` whose one reader opens it and closes it at once, so that a
// program writing into it meets a pipe without reader. Construct it before
// the run; the destructor releases a reader still waiting in open, should the
// program never have opened the FIFO.
class ReaderlessFifo {
 public:
  explicit ReaderlessFifo(std::string path);
  ~ReaderlessFifo();
  ReaderlessFifo(const ReaderlessFifo&) = delete;
  ReaderlessFifo& operator=(const ReaderlessFifo&) = delete;

 private:
  std::string path_;
  std::thread reader_;
};

// A fresh directory under /tmp, removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string Path(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

#endif  // TESTS_TERM_HARNESS_H_
