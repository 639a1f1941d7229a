// SPDX-License-Identifier: MIT
#include "tests/term_harness.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>
#if TERM_HARNESS_EMULATOR
#include <vterm.h>
#endif

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>

// Runs a program to its end under a deadline and gathers what it did, on a pseudo-terminal that
// feeds a libvterm screen or on plain pipes. Both runners follow one path: MakePlan and
// Redirections prepare everything before fork, ExecChild turns the forked child into the program,
// and Supervise waits for it while a pump callback moves its output into the result. A pump marks
// a source that has ended by setting its pollfd to -1, which is how Supervise learns that nothing
// is left to collect. System call failures in the parent are thrown by way of Fail, which reads
// errno, so cleanup that comes first has to preserve errno.
extern char** environ;

namespace {

// Also bounds how late an exit, the deadline or a timed action is noticed while no output arrives,
// because Supervise checks them once per poll round.
constexpr int kPollMillis = 10;
// How long output is still collected after the child is gone; only a
// descendant that keeps the terminal or a pipe open makes it matter.
constexpr double kDrainSeconds = 2.0;
constexpr const char* kDefaultTerm = "xterm-256color";
constexpr size_t kReadChunk = 4096;

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + strerror(errno));
}

// Everything the child needs, built before fork so that the child only makes
// async-signal-safe calls.
struct ChildPlan {
  std::vector<std::string> argv_strings, env_strings;
  // These point into the strings above. Moving a plan keeps them valid, since a moved vector keeps
  // its elements in place; a copied plan would still point into its source.
  std::vector<char*> argv, envp;
  // Negative means no limit; 0 is a real limit.
  long long fsize_limit = -1;
  std::string cwd;
};

// Builds the environment in layers, where a later one wins: the inherited variables, TERM,
// options.env, the preload settings, and last the removals.
ChildPlan MakePlan(const TermOptions& options) {
  if (options.argv.empty()) throw std::runtime_error("TermOptions.argv is empty");
  ChildPlan plan;
  plan.argv_strings = options.argv;
  plan.fsize_limit = options.fsize_limit;
  plan.cwd = options.cwd;

  std::vector<std::pair<std::string, std::string>> env;
  auto set = [&env](const std::string& name, const std::string& value) {
    for (auto& entry : env) {
      if (entry.first == name) {
        entry.second = value;
        return;
      }
    }
    env.emplace_back(name, value);
  };
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    size_t eq = entry.find('=');
    // Without '=' there is no name to compare, so such an entry is left out.
    if (eq == std::string::npos) continue;
    // Splits at the first '=' only: "A=b=c" becomes the name "A" with the value "b=c".
    env.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
  }
  set("TERM", kDefaultTerm);
  for (const auto& [name, value] : options.env) set(name, value);
  if (!options.preload.empty()) {
#ifdef TERM_HARNESS_UNDER_EMULATOR
    // The emulator's start script passes it on to the target program only.
    set("TARGET_PRELOAD", options.preload);
#else
    set("LD_PRELOAD", options.preload);
#endif
    // AddressSanitizer by default refuses to start when a preloaded library comes before its
    // runtime, so that check is turned off. Existing options are kept: "x=1" becomes
    // "x=1:verify_asan_link_order=0". They are looked up after options.env is applied, so a value
    // set by the test is kept too.
    std::string asan;
    for (const auto& entry : env) {
      if (entry.first == "ASAN_OPTIONS") asan = entry.second;
    }
    set("ASAN_OPTIONS",
        asan.empty() ? "verify_asan_link_order=0" : asan + ":verify_asan_link_order=0");
  }
  // Runs last, so a name listed here is gone even if TERM, env or the preload step has just set
  // it.
  for (const auto& name : options.unset_env) {
    std::erase_if(env, [&name](const auto& entry) { return entry.first == name; });
  }
  for (const auto& [name, value] : env) plan.env_strings.push_back(name + "=" + value);

  // Pointers are taken only once both string vectors are complete: a later push_back could
  // reallocate and leave them dangling.
  for (auto& s : plan.argv_strings) plan.argv.push_back(s.data());
  plan.argv.push_back(nullptr);
  for (auto& s : plan.env_strings) plan.envp.push_back(s.data());
  plan.envp.push_back(nullptr);
  return plan;
}

void ChildMessage(const char* what) {
  // Fetched before the first write, which could change errno.
  const char* reason = strerror(errno);
  // Best effort: the child is about to end with status 127 anyway.
  if (write(STDERR_FILENO, what, strlen(what)) < 0 || write(STDERR_FILENO, ": ", 2) < 0 ||
      write(STDERR_FILENO, reason, strlen(reason)) < 0 || write(STDERR_FILENO, "\n", 1) < 0) {
    _exit(127);
  }
}

// Runs in the forked child: puts the given descriptors on 0, 1 and 2 (-1
// leaves one as it is), applies the plan and executes the program.
[[noreturn]] void ExecChild(const ChildPlan& plan, int in_fd, int out_fd, int err_fd) {
  // Stderr goes first so that a later failure can be reported through it; a failure here shows
  // only as status 127. The copy made by dup2 does not inherit close-on-exec, so it survives
  // execve while the O_CLOEXEC original is closed.
  if (err_fd >= 0 && dup2(err_fd, STDERR_FILENO) < 0) _exit(127);
  if (in_fd >= 0 && dup2(in_fd, STDIN_FILENO) < 0) {
    ChildMessage("dup2 stdin");
    _exit(127);
  }
  if (out_fd >= 0 && dup2(out_fd, STDOUT_FILENO) < 0) {
    ChildMessage("dup2 stdout");
    _exit(127);
  }
  // A blocked signal mask and ignored signals are inherited across execve. Resetting both makes
  // the program start the same way whatever the test runner had set.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int s = 1; s < NSIG; ++s) {
    if (s != SIGKILL && s != SIGSTOP) signal(s, SIG_DFL);
  }
  if (plan.fsize_limit >= 0) {
    struct rlimit limit;
    // The hard limit is lowered too, so an unprivileged program cannot raise the soft one again.
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(plan.fsize_limit);
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      ChildMessage("setrlimit");
      _exit(127);
    }
    // Has to follow the loop above, which would restore the default. An ignored signal stays
    // ignored across execve, so a write beyond the limit fails with EFBIG instead of ending the
    // program.
    signal(SIGXFSZ, SIG_IGN);
  }
  // The redirection files were opened before fork, so their relative paths refer to the parent's
  // directory, whereas a relative argv[0] is resolved in this one.
  if (!plan.cwd.empty() && chdir(plan.cwd.c_str()) != 0) {
    ChildMessage("chdir");
    _exit(127);
  }
  // Returns only on failure, so the lines after it report why the program did not start.
  execve(plan.argv[0], plan.argv.data(), plan.envp.data());
  ChildMessage(plan.argv[0]);
  _exit(127);
}

// The descriptors for stdin and stdout that the options ask for, -1 where
// they ask for nothing; closed on destruction.
struct Redirections {
  int in_fd = -1, out_fd = -1;
  explicit Redirections(const TermOptions& options, bool null_stdin) {
    if (!options.stdin_path.empty()) {
      in_fd = open(options.stdin_path.c_str(), O_RDONLY | O_CLOEXEC);
      if (in_fd < 0) Fail("open " + options.stdin_path);
    } else if (null_stdin) {
      in_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (in_fd < 0) Fail("open /dev/null");
    }
    if (!options.stdout_path.empty()) {
      out_fd = open(options.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (out_fd < 0) {
        // The destructor does not run for an object whose constructor throws, so the stdin
        // descriptor is closed here.
        int saved = errno;
        if (in_fd >= 0) close(in_fd);
        errno = saved;
        Fail("open " + options.stdout_path);
      }
    }
  }
  ~Redirections() {
    if (in_fd >= 0) close(in_fd);
    if (out_fd >= 0) close(out_fd);
  }
  Redirections(const Redirections&) = delete;
  Redirections& operator=(const Redirections&) = delete;
};

struct Pipe {
  int read_end = -1, write_end = -1;
  Pipe() {
    int fds[2];
    // With O_CLOEXEC the program keeps only its copies on 0, 1 and 2. A stray write end left open
    // in it would delay the end of file that the parent waits for.
    if (pipe2(fds, O_CLOEXEC) != 0) Fail("pipe2");
    read_end = fds[0];
    write_end = fds[1];
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  void CloseRead() {
    if (read_end >= 0) close(read_end);
    // The -1 makes a second close harmless: the destructor will not close a number that has since
    // been given to another descriptor.
    read_end = -1;
  }
  void CloseWrite() {
    if (write_end >= 0) close(write_end);
    write_end = -1;
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
};

// False when a write fails (EINTR aside); what was written before stays.
bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write may take only part: if 4 of 10 bytes go out, the next round starts at offset 4 with
    // 6 left.
    done += static_cast<size_t>(n);
  }
  return true;
}

// Reads what is there; false once the source has ended (EOF, or EIO from a
// pseudo-terminal master whose slave side is closed).
bool ReadSome(int fd, std::string& into) {
  // One chunk at most per call; what remains makes the next poll report the descriptor again.
  char buffer[kReadChunk];
  ssize_t n = read(fd, buffer, sizeof buffer);
  if (n > 0) {
    into.append(buffer, static_cast<size_t>(n));
    return true;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  return false;
}

#if TERM_HARNESS_EMULATOR
// Encodes one code point in one to four bytes. U+20AC takes the third branch: 0xE0 | 2, 0x80 |
// 0x02 and 0x80 | 0x2C give E2 82 AC.
void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// libvterm marks the right half of a double-width character with this value.
constexpr uint32_t kWideCharTail = 0xFFFFFFFF;

std::string CellsText(const VTermScreenCell* cells, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    const VTermScreenCell& cell = cells[i];
    if (cell.chars[0] == kWideCharTail) continue;
    // An empty cell becomes a space so that the text after it keeps its column.
    if (cell.chars[0] == 0) {
      text += ' ';
      continue;
    }
    // A cell can hold a base character followed by combining ones, ended by 0 unless the array is
    // full.
    for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && cell.chars[k] != 0; ++k) {
      AppendUtf8(text, cell.chars[k]);
    }
  }
  // For a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole row is
  // erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

class Emulator {
 public:
  Emulator(int rows, int cols) : rows_(rows), cols_(cols), vt_(vterm_new(rows, cols)) {
    if (vt_ == nullptr) throw std::runtime_error("vterm_new failed");
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, &Emulator::OnOutput, this);
    screen_ = vterm_obtain_screen(vt_);
    // Held in a member because libvterm keeps the pointer rather than a copy. Clearing it first
    // leaves the unused callbacks null.
    callbacks_ = {};
    callbacks_.sb_pushline = &Emulator::OnPushLine;
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_reset(screen_, 1);
  }
  ~Emulator() { vterm_free(vt_); }
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  // The callbacks run inside this call, so replies_ and scrollback_ are up to date when it
  // returns.
  void Feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
  void Resize(int rows, int cols) {
    rows_ = rows;
    cols_ = cols;
    vterm_set_size(vt_, rows, cols);
  }
  // The emulator's replies since the last call.
  std::string TakeReplies() { return std::exchange(replies_, {}); }
  void ForgetScrollback() { scrollback_.clear(); }
  const std::vector<std::string>& scrollback() const { return scrollback_; }

  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    std::vector<VTermScreenCell> cells(static_cast<size_t>(cols_));
    for (int r = 0; r < rows_; ++r) {
      for (int c = 0; c < cols_; ++c) {
        VTermPos pos{r, c};
        vterm_screen_get_cell(screen_, pos, &cells[static_cast<size_t>(c)]);
      }
      rows.push_back(CellsText(cells.data(), cols_));
    }
    return rows;
  }

  VTermPos Cursor() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos;
  }

 private:
  static void OnOutput(const char* s, size_t len, void* user) {
    static_cast<Emulator*>(user)->replies_.append(s, len);
  }
  static int OnPushLine(int cols, const VTermScreenCell* cells, void* user) {
    // Turned into text at once, as the cells belong to libvterm and are only lent for the call.
    static_cast<Emulator*>(user)->scrollback_.push_back(CellsText(cells, cols));
    return 1;
  }

  int rows_, cols_;
  VTerm* vt_;
  VTermScreen* screen_;
  VTermScreenCallbacks callbacks_;
  std::string replies_;
  std::vector<std::string> scrollback_;
};

// Whether the text shows on the screen or in the scrollback rows from index
// `from` on.
bool ShowsText(const Emulator& emulator, const std::string& text, size_t from) {
  // Rows are searched one by one, so text that wraps onto a second row is not found.
  for (const auto& row : emulator.Rows()) {
    if (row.find(text) != std::string::npos) return true;
  }
  const auto& scrollback = emulator.scrollback();
  for (size_t i = from; i < scrollback.size(); ++i) {
    if (scrollback[i].find(text) != std::string::npos) return true;
  }
  return false;
}
#endif  // TERM_HARNESS_EMULATOR

// Exit status 3 gives true, 3 and 0; death by SIGKILL gives false, -1 and 9.
void DecodeStatus(int status, bool& exited, int& exit_status, int& sig) {
  exited = WIFEXITED(status);
  exit_status = exited ? WEXITSTATUS(status) : -1;
  sig = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// Waits for the child while pumping its output through `pump` (called with
// the poll results), killing its process group at the deadline. Returns the
// wait status.
template <typename Pump>
int Supervise(pid_t pid, Clock::time_point start, double timeout_seconds, std::vector<pollfd>& fds,
              bool& timed_out, Pump pump) {
  // The loop ends once the child is reaped and either all sources are closed or the drain time is
  // over. Output still buffered when the child exits is therefore collected.
  int status = 0;
  bool reaped = false;
  Clock::time_point reaped_at;
  for (;;) {
    if (!reaped) {
      pid_t r = waitpid(pid, &status, WNOHANG);
      if (r == pid) {
        reaped = true;
        reaped_at = Clock::now();
      } else if (r < 0 && errno != EINTR) {
        Fail("waitpid");
      }
    }
    bool any_open = false;
    for (const auto& p : fds) any_open = any_open || p.fd >= 0;
    if (reaped && (!any_open || SecondsSince(reaped_at) > kDrainSeconds)) break;
    if (!reaped && SecondsSince(start) >= timeout_seconds) {
      // Both runners make the child a session leader, so -pid names its group. The second kill
      // covers a child that has not got that far yet. The child is still unreaped, so its pid
      // cannot have been reused.
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) Fail("waitpid");
      }
      reaped = true;
      reaped_at = Clock::now();
      timed_out = true;
    }
    int n = poll(fds.data(), fds.size(), kPollMillis);
    if (n < 0 && errno != EINTR) Fail("poll");
    // Called even when nothing is ready, because RunInTerminal's pump also carries out timed
    // actions. After an interrupted poll it gets false, so stale revents are not used.
    pump(n > 0);
  }
  return status;
}

}  // namespace

std::string TermResult::Screen() const {
  std::string text;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) text += '\n';
    text += rows[i];
  }
  return text;
}

#if TERM_HARNESS_EMULATOR
TermResult RunInTerminal(const TermOptions& options) {
  TermResult result;
  ChildPlan plan = MakePlan(options);
  // With false, stdin stays on the terminal when no stdin_path is given.
  Redirections redirections(options, false);
  Pipe err;
  Emulator emulator(options.rows, options.cols);
  // The prefill only positions the screen: its replies must not reach the program, nor its
  // scrolled rows the result.
  emulator.Feed(options.prefill);
  emulator.TakeReplies();
  emulator.ForgetScrollback();

  struct winsize size = {};
  if (options.driver_reports_size) {
    size.ws_row = static_cast<unsigned short>(options.rows);
    size.ws_col = static_cast<unsigned short>(options.cols);
  }
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) Fail("openpty");
  if (fcntl(master, F_SETFD, FD_CLOEXEC) != 0 || tcgetattr(master, &result.termios_before) != 0) {
    int saved = errno;
    close(master);
    close(slave);
    errno = saved;
    Fail("terminal setup");
  }

  Clock::time_point start = Clock::now();
  pid_t pid = fork();
  if (pid < 0) {
    int saved = errno;
    close(master);
    close(slave);
    errno = saved;
    Fail("fork");
  }
  if (pid == 0) {
    close(master);
    // Starts a new session with the slave as controlling terminal and as 0, 1 and 2. ExecChild
    // then replaces stderr with the pipe, along with any redirected descriptor, so stderr text
    // stays off the screen.
    if (login_tty(slave) != 0) _exit(127);
    ExecChild(plan, redirections.in_fd, redirections.out_fd, err.write_end);
  }
  // While the parent held the slave open, the master would never report that the other side has
  // closed.
  close(slave);
  err.CloseWrite();

  std::vector<pollfd> fds = {{master, POLLIN, 0}, {err.read_end, POLLIN, 0}};
  // Counts as sent when there is nothing to send, so then_bytes need not wait for it.
  bool sent = options.send_bytes.empty();
  // Number of scrollback rows already searched for send_when.
  size_t scrollback_seen = 0;
  std::string late_replies;  // made, not yet due (answer_delay_seconds)
  Clock::time_point late_replies_made;
  bool resized = options.resize_when.empty();
  int resizes_done = 0;
  Clock::time_point last_resize;
  auto resize_to = [&](int rows, int cols) {
    struct winsize new_size = {};
    new_size.ws_row = static_cast<unsigned short>(rows);
    new_size.ws_col = static_cast<unsigned short>(cols);
    // The emulator changes first, so that it already has the new size when the program redraws on
    // SIGWINCH.
    emulator.Resize(rows, cols);
    if (ioctl(master, TIOCSWINSZ, &new_size) != 0) Fail("TIOCSWINSZ");
  };
  bool then_sent = options.then_bytes.empty();
  auto send = [&] {
    // A terminal already gone takes nothing; the child's fate tells the rest.
    if (!sent && fds[0].fd >= 0) static_cast<void>(WriteAll(master, options.send_bytes));
    sent = true;
  };
  // The emulator's replies, the position answer among them, unless the test
  // plays a terminal that does not answer.
  auto answer = [&](const std::string& replies) {
    if (options.answer_position && fds[0].fd >= 0) static_cast<void>(WriteAll(master, replies));
  };
  int status =
      Supervise(pid, start, options.timeout_seconds, fds, result.timed_out, [&](bool ready) {
        // Any event counts, not only POLLIN: a hangup is reported unasked, and the read then finds
        // the end.
        if (ready && fds[0].fd >= 0 && fds[0].revents != 0) {
          std::string output;
          if (!ReadSome(master, output)) fds[0].fd = -1;
          result.bytes_received += output.size();
          emulator.Feed(output);
          std::string replies = emulator.TakeReplies();
          if (options.answer_delay_seconds > 0 && !replies.empty()) {
            // The delay runs from the oldest waiting reply, and later ones leave with it: with a
            // delay of 0.1 s, replies made at 0 and 0.05 s both go out at about 0.1 s.
            if (late_replies.empty()) late_replies_made = Clock::now();
            late_replies += replies;
            replies.clear();
          }
          answer(replies);
          // Starting at the end of the scrollback limits the search to the screen itself.
          if (!resized && ShowsText(emulator, options.resize_when, emulator.scrollback().size())) {
            resize_to(options.resize_rows, options.resize_cols);
            resized = true;
            resizes_done = 1;
            last_resize = Clock::now();
          }
          if (!sent && !options.send_when.empty() && !output.empty()) {
            // Text can scroll away within a single chunk, so rows added since the last look are
            // searched too: with 40 seen and 55 now, indexes 40 to 54.
            if (ShowsText(emulator, options.send_when, scrollback_seen)) send();
            scrollback_seen = emulator.scrollback().size();
          }
        }
        if (ready && fds[1].fd >= 0 && fds[1].revents != 0) {
          if (!ReadSome(err.read_end, result.stderr_text)) fds[1].fd = -1;
        }
        // Stays idle until the first resize, made when resize_when showed up, has set the count to
        // 1. A count of 3 then gives new, old, new.
        if (resizes_done > 0 && resizes_done < options.resize_count &&
            SecondsSince(last_resize) >= options.resize_interval_seconds) {
          // Back and forth: every odd resize to the new size, every even one back.
          if (resizes_done % 2 == 1) {
            resize_to(options.rows, options.cols);
          } else {
            resize_to(options.resize_rows, options.resize_cols);
          }
          ++resizes_done;
          last_resize = Clock::now();
        }
        if (!late_replies.empty() &&
            SecondsSince(late_replies_made) >= options.answer_delay_seconds) {
          answer(late_replies);
          late_replies.clear();
        }
        // Works beside send_when: whichever comes first sends, and `sent` stops the other.
        if (!sent && options.send_after_seconds >= 0 &&
            SecondsSince(start) >= options.send_after_seconds) {
          send();
        }
        if (sent && !then_sent && access(options.then_when_file.c_str(), F_OK) == 0) {
          if (fds[0].fd >= 0) static_cast<void>(WriteAll(master, options.then_bytes));
          then_sent = true;
        }
      });
  result.seconds = SecondsSince(start);
  DecodeStatus(status, result.exited, result.exit_status, result.signal);
  // Has to come before the master is closed; the modes can still be read through it after the
  // child is gone.
  if (tcgetattr(master, &result.termios_after) != 0) {
    int saved = errno;
    close(master);
    errno = saved;
    Fail("tcgetattr");
  }
  close(master);

  result.rows = emulator.Rows();
  result.scrollback = emulator.scrollback();
  VTermPos cursor = emulator.Cursor();
  // libvterm counts from 0, so the bottom row of a 25-row screen, 24, is reported as 25.
  result.cursor_row = cursor.row + 1;
  result.cursor_col = cursor.col + 1;
  return result;
}
#endif  // TERM_HARNESS_EMULATOR

PlainResult RunWithoutTerminal(const TermOptions& options) {
  PlainResult result;
  ChildPlan plan = MakePlan(options);
  Redirections redirections(options, true);
  Pipe out, err;

  Clock::time_point start = Clock::now();
  pid_t pid = fork();
  if (pid < 0) Fail("fork");
  if (pid == 0) {
    // Drops the controlling terminal and makes the child the leader of its own group, which the
    // kill in Supervise relies on.
    if (setsid() < 0) _exit(127);
    ExecChild(plan, redirections.in_fd,
              redirections.out_fd >= 0 ? redirections.out_fd : out.write_end, err.write_end);
  }
  // The parent's own write ends would keep the pipes from ever reaching end of file. With stdout
  // redirected, the child's unused end closes at execve, so that pipe ends early and empty.
  out.CloseWrite();
  err.CloseWrite();

  std::vector<pollfd> fds = {{out.read_end, POLLIN, 0}, {err.read_end, POLLIN, 0}};
  int status =
      Supervise(pid, start, options.timeout_seconds, fds, result.timed_out, [&](bool ready) {
        // Nothing here depends on time, so a round without events has no work.
        if (!ready) return;
        if (fds[0].fd >= 0 && fds[0].revents != 0 && !ReadSome(out.read_end, result.stdout_text)) {
          fds[0].fd = -1;
        }
        if (fds[1].fd >= 0 && fds[1].revents != 0 && !ReadSome(err.read_end, result.stderr_text)) {
          fds[1].fd = -1;
        }
      });
  result.seconds = SecondsSince(start);
  DecodeStatus(status, result.exited, result.exit_status, result.signal);
  return result;
}

std::string ReadFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("open " + path);
  std::string bytes;
  for (;;) {
    char buffer[kReadChunk];
    ssize_t n = read(fd, buffer, sizeof buffer);
    // Reads until end of file rather than trusting a size, so files that report none can be read
    // as well.
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      int saved = errno;
      close(fd);
      errno = saved;
      Fail("read " + path);
    }
    bytes.append(buffer, static_cast<size_t>(n));
  }
  if (close(fd) != 0) Fail("close " + path);
  return bytes;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Fail("create " + path);
  if (!WriteAll(fd, bytes)) {
    int saved = errno;
    close(fd);
    errno = saved;
    Fail("write " + path);
  }
  // Some file systems report a failed write only at close, so its result counts as well.
  if (close(fd) != 0) Fail("close " + path);
}

TempDir::TempDir() {
  // A writable array, because mkdtemp replaces the X's in place.
  char name[] = "/tmp/term_test_XXXXXX";
  if (mkdtemp(name) == nullptr) Fail("mkdtemp");
  path_ = name;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload reports a failed removal without throwing, as an exception leaving a
  // destructor would end the test program.
  std::filesystem::remove_all(path_, ignored);
}

ReaderlessFifo::ReaderlessFifo(std::string path) : path_(std::move(path)) {
  if (mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + path_);
  // Opening a FIFO for reading blocks until a writer opens it, hence the separate thread. It uses
  // path_ through `this`, so the object must stay where it is until the thread is joined.
  reader_ = std::thread([this] {
    int fd = open(path_.c_str(), O_RDONLY);
    if (fd >= 0) close(fd);
  });
}

ReaderlessFifo::~ReaderlessFifo() {
  // Opening the write end releases a reader blocked in open. If the reader has already come and
  // gone, O_NONBLOCK makes this fail with ENXIO instead of blocking, and the join finds a finished
  // thread.
  int writer = open(path_.c_str(), O_WRONLY | O_NONBLOCK);
  if (writer >= 0) close(writer);
  reader_.join();
}
