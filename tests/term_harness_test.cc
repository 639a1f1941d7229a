// SPDX-License-Identifier: MIT
#include "tests/term_harness.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace {

// The test binary doubles as the child program for what standard tools
// cannot show; these run instead of the tests when main sees their flag.

constexpr const char* kAskFlag = "--child=ask-position";
constexpr const char* kCopyFlag = "--child=copy";
// The budget for the whole reply, not for each byte of it; a mute terminal costs the child this
// long before it gives up.
constexpr int kAnswerWaitMillis = 500;
// The logs expected by the FaultShim table follow from this size: a 40-byte file is read as 16, 16
// and 8 bytes, then 0.
constexpr size_t kCopyChunk = 16;

// Asks the terminal for the cursor position the way the console does and
// writes "answer ROW;COL" or "no answer" to the terminal.
int AskPosition() {
  // Opening /dev/tty reaches the controlling terminal whatever stdin and stdout are. Status 3
  // marks a step that failed, so that the test, which expects 0, can tell it from a missing
  // answer.
  int tty = open("/dev/tty", O_RDWR);
  if (tty < 0) return 3;
  struct termios saved, quiet;
  if (tcgetattr(tty, &saved) != 0) return 3;
  quiet = saved;
  // The reply ends in 'R' and not in a newline, so with ICANON on read would not hand it over;
  // with ECHO on the terminal would draw the reply on the screen under test.
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
  if (tcsetattr(tty, TCSANOW, &quiet) != 0) return 3;
  if (write(tty, "\033[6n", 4) != 4) return 3;
  std::string reply;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerWaitMillis);
  while (reply.empty() || reply.back() != 'R') {
    // The time left is worked out anew for each byte, so a slow reply cannot stretch the total
    // wait. The check for left <= 0 comes before poll because a negative timeout would make poll
    // wait without end.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    struct pollfd p = {tty, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
    char c;
    if (read(tty, &c, 1) != 1) break;
    reply += c;
  }
  // The modes go back even when no answer came, since the test compares the local flags after the
  // run with those before it.
  if (tcsetattr(tty, TCSANOW, &saved) != 0) return 3;
  int row = 0, col = 0;
  char text[64];
  // Both numbers must parse: an empty reply, or one cut off by the deadline before its column,
  // counts as no answer.
  if (sscanf(reply.c_str(), "\033[%d;%dR", &row, &col) == 2) {
    snprintf(text, sizeof text, "answer %d;%d", row, col);
  } else {
    snprintf(text, sizeof text, "no answer");
  }
  if (write(tty, text, strlen(text)) < 0) return 3;
  return close(tty) == 0 ? 0 : 3;
}

// Appends one call's outcome to the log, with a blank between entries. It must run directly after
// the call, because a negative result is named from errno. A successful close adds just "c", its
// result being 0 anyway.
void Note(std::string& log, char what, ssize_t result) {
  if (!log.empty()) log += ' ';
  log += what;
  if (result < 0) {
    log += '!';
    log += strerrorname_np(errno);
  } else if (what != 'c') {
    log += std::to_string(result);
  }
}

// Copies IN to OUT in 16-byte reads and writes and prints every call's
// result: "r16 w16 ... r0 c c", a failure as "r!EIO"; a failed close also
// says whether the descriptor was freed.
int Copy(const char* in_path, const char* out_path) {
  int in = open(in_path, O_RDONLY);
  int out = open(out_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) return 3;
  std::string log;
  for (;;) {
    char buffer[kCopyChunk];
    ssize_t n = read(in, buffer, sizeof buffer);
    Note(log, 'r', n);
    if (n <= 0) break;
    // A failed write is logged but does not end the loop, which is why a fault on write 2 still
    // shows "r8 w8" after "w!EIO"; only a read of 0 or an error ends it.
    Note(log, 'w', write(out, buffer, static_cast<size_t>(n)));
  }
  for (int fd : {in, out}) {
    int r = close(fd);
    Note(log, 'c', r);
    // F_GETFD fails with EBADF only when the descriptor is no longer open, which shows whether a
    // close that reported an error released it all the same.
    if (r != 0 && fcntl(fd, F_GETFD) < 0 && errno == EBADF) log += ",freed";
  }
  printf("%s\n", log.c_str());
  return 0;
}

// Lets a test start this same binary as its child. readlink adds no terminating NUL, so the string
// is built from the returned length; a failure gives an empty path.
std::string SelfPath() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n < 0) return "";
  return std::string(path, static_cast<size_t>(n));
}

TermOptions Shell(const std::string& script) {
  TermOptions options;
  options.argv = {"/bin/sh", "-c", script};
  return options;
}

TEST(RunInTerminal, ShowsOutputAndCursor) {
  TermResult r = RunInTerminal(Shell("printf hello"));
  ASSERT_TRUE(r.exited) << r.stderr_text;
  EXPECT_EQ(r.exit_status, 0);
  ASSERT_EQ(r.rows.size(), 25u);
  EXPECT_EQ(r.rows[0], "hello") << r.Screen();
  EXPECT_EQ(r.cursor_row, 1);
  EXPECT_EQ(r.cursor_col, 6);
  EXPECT_TRUE(r.scrollback.empty());
}

TEST(RunInTerminal, PrefillPutsCursorOnBottomRowAndOutputScrolls) {
  TermOptions options = Shell("printf '1\\n2\\n3\\n4\\n5\\n6\\n7'");
  options.rows = 5;
  options.cols = 20;
  for (int i = 0; i < 30; ++i) options.prefill += "\r\n";
  TermResult r = RunInTerminal(options);
  ASSERT_TRUE(r.exited) << r.stderr_text;
  // The first digit lands on the bottom row, so each of the six newlines scrolls once: four blank
  // rows leave first, then "1" and "2", and "3" to "7" stay.
  EXPECT_EQ(r.rows, (std::vector<std::string>{"3", "4", "5", "6", "7"})) << r.Screen();
  // The rows the prefill itself pushed off are not the program's.
  EXPECT_EQ(r.scrollback, (std::vector<std::string>{"", "", "", "", "1", "2"}));
  EXPECT_EQ(r.cursor_row, 5);
  EXPECT_EQ(r.cursor_col, 2);
}

TEST(RunInTerminal, AnswersThePositionQuestionUnlessMute) {
  for (bool answer : {true, false}) {
    TermOptions options;
    options.argv = {SelfPath(), kAskFlag};
    // Two line ends and two blanks put the cursor at row 3, column 3, the position the child must
    // report; its text then starts behind those blanks.
    options.prefill = "\r\n\r\n  ";
    options.answer_position = answer;
    TermResult r = RunInTerminal(options);
    ASSERT_TRUE(r.exited) << r.stderr_text;
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.rows[2], answer ? "  answer 3;3" : "  no answer") << r.Screen();
    EXPECT_TRUE(r.termios_before.c_lflag & ECHO);
    EXPECT_TRUE(r.termios_before.c_lflag & ICANON);
    EXPECT_EQ(r.termios_after.c_lflag, r.termios_before.c_lflag);
  }
}

TEST(RunInTerminal, SeesModesLeftBehind) {
  TermResult r = RunInTerminal(Shell("stty -echo"));
  ASSERT_TRUE(r.exited) << r.stderr_text;
  EXPECT_TRUE(r.termios_before.c_lflag & ECHO);
  EXPECT_FALSE(r.termios_after.c_lflag & ECHO);
}

TEST(RunInTerminal, ReportsExitSignalAndTimeout) {
  struct Case {
    const char* script;
    double timeout;
    bool exited;
    int status, signal;
    bool timed_out;
  };
  // A child ended by a signal leaves exit_status at -1, and a timeout shows up as SIGKILL together
  // with timed_out.
  const Case cases[] = {
      {"exit 3", 20, true, 3, 0, false},
      {"kill -TERM $$", 20, false, -1, SIGTERM, false},
      {"exec sleep 30", 0.3, false, -1, SIGKILL, true},
  };
  for (const Case& c : cases) {
    TermOptions options = Shell(c.script);
    options.timeout_seconds = c.timeout;
    TermResult r = RunInTerminal(options);
    EXPECT_EQ(r.exited, c.exited) << c.script;
    EXPECT_EQ(r.exit_status, c.status) << c.script;
    EXPECT_EQ(r.signal, c.signal) << c.script;
    EXPECT_EQ(r.timed_out, c.timed_out) << c.script;
    // Far below the 30 seconds of the sleep, so a timeout that did not cut the run short fails
    // here.
    EXPECT_LT(r.seconds, 10) << c.script;
  }
}

TEST(RunInTerminal, CtrlCWhenTextShowsOrAfterADelay) {
  // exec puts sleep in the shell's place, so SIGINT ends the very process whose status is
  // reported.
  TermOptions on_text = Shell("printf ready; exec sleep 30");
  on_text.send_when = "ready";
  on_text.send_bytes = "\x03";
  TermOptions on_time = Shell("exec sleep 30");
  on_time.send_after_seconds = 0.2;
  on_time.send_bytes = "\x03";
  for (const TermOptions& options : {on_text, on_time}) {
    TermResult r = RunInTerminal(options);
    EXPECT_FALSE(r.timed_out) << options.argv[2];
    EXPECT_EQ(r.signal, SIGINT) << options.argv[2];
  }
}

TEST(RunInTerminal, EnvironmentDirectoryAndRedirections) {
  TempDir dir;
  WriteFile(dir.Path("in"), "input bytes");
  // cat carries stdin to stdout, both of them files here, so the variables and the directory are
  // printed to stderr, which is captured separately.
  TermOptions options =
      Shell("cat; printf '%s|%s|%s|' \"$GREETING\" \"${HOME-unset}\" \"$TERM\" >&2; pwd >&2");
  options.env = {{"GREETING", "hi"}};
  options.unset_env = {"HOME"};
  options.cwd = dir.path();
  options.stdin_path = dir.Path("in");
  options.stdout_path = dir.Path("out");
  TermResult r = RunInTerminal(options);
  ASSERT_TRUE(r.exited) << r.stderr_text;
  EXPECT_EQ(ReadFile(dir.Path("out")), "input bytes");
  EXPECT_EQ(r.stderr_text, "hi|unset|xterm-256color|" + dir.path() + "\n");
  // Joining 25 empty rows takes 24 newlines: nothing reached the terminal.
  EXPECT_EQ(r.Screen(), std::string(24, '\n'));
}

TEST(RunWithoutTerminal, HasNoTerminalAndCapturesBothStreams) {
  // The subshell keeps the failed open of /dev/tty from ending the script and hides its message.
  // cat then meets the end of /dev/null at once and adds nothing after "none".
  PlainResult r = RunWithoutTerminal(
      Shell("if (: </dev/tty) 2>/dev/null; then echo tty; else echo none; fi; cat; printf err >&2; "
            "exit 4"));
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exit_status, 4);
  EXPECT_EQ(r.stdout_text, "none\n");
  EXPECT_EQ(r.stderr_text, "err");
}

TEST(RunWithoutTerminal, FileSizeLimitCutsTheWrite) {
  TempDir dir;
  TermOptions options = Shell("printf 0123456789 >out");
  options.cwd = dir.path();
  // With SIGXFSZ ignored, the write past the limit fails with an error instead of killing the
  // shell, so the test sees a nonzero exit status and the four bytes that fitted.
  options.fsize_limit = 4;
  PlainResult r = RunWithoutTerminal(options);
  EXPECT_TRUE(r.exited);
  EXPECT_NE(r.exit_status, 0);
  EXPECT_EQ(ReadFile(dir.Path("out")), "0123");
}

TEST(FaultShim, FailsTheChosenCallOnRegularFiles) {
  struct Case {
    const char* variable;
    const char* value;
    const char* log;
  };
  // The first row names no fault and gives the undisturbed log. A first read shrunk to 8 bytes
  // leaves 32, read as 16 and 16; close 2 is the output's, as Copy closes the input first.
  const Case cases[] = {
      {"FAULT_NONE", "1", "r16 w16 r16 w16 r8 w8 r0 c c"},
      {"FAULT_READ_AT", "1", "r!EIO c c"},
      {"FAULT_READ_AT", "3", "r16 w16 r16 w16 r!EIO c c"},
      {"FAULT_SHRINK_AT", "1", "r8 w8 r16 w16 r16 w16 r0 c c"},
      {"FAULT_WRITE_AT", "2", "r16 w16 r16 w!EIO r8 w8 r0 c c"},
      {"FAULT_CLOSE_AT", "2", "r16 w16 r16 w16 r8 w8 r0 c c!EIO,freed"},
  };
  TempDir dir;
  WriteFile(dir.Path("in"), std::string(40, 'x'));
  for (const Case& c : cases) {
    TermOptions options;
    options.argv = {SelfPath(), kCopyFlag, dir.Path("in"), dir.Path("out")};
    options.env = {{c.variable, c.value}};
    options.preload = FAULT_SHIM_PATH;
    PlainResult r = RunWithoutTerminal(options);
    ASSERT_TRUE(r.exited) << r.stderr_text;
    EXPECT_EQ(r.stdout_text, std::string(c.log) + "\n") << c.variable << "=" << c.value;
  }
}

TEST(FaultShim, CatFailsOnTheFirstRead) {
  TempDir dir;
  WriteFile(dir.Path("in"), "data");
  TermOptions options;
  options.argv = {"/bin/cat", dir.Path("in")};
  options.env = {{"FAULT_READ_AT", "1"}};
  options.preload = FAULT_SHIM_PATH;
  PlainResult r = RunWithoutTerminal(options);
  EXPECT_TRUE(r.exited);
  EXPECT_NE(r.exit_status, 0);
  EXPECT_EQ(r.stdout_text, "");
  EXPECT_NE(r.stderr_text.find("Input/output error"), std::string::npos) << r.stderr_text;
}

}  // namespace

// The child flags are checked before GoogleTest starts; a child that fell through would run the
// tests again instead of its own task.
int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == kAskFlag) return AskPosition();
  if (argc == 4 && std::string_view(argv[1]) == kCopyFlag) return Copy(argv[2], argv[3]);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
