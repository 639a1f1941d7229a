// SPDX-License-Identifier: MIT
// The console in a real terminal emulator (libvterm on a pseudo-terminal) and
// without any terminal, driven by console_driver.
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/term_harness.h"

namespace {

TermOptions Driver(std::vector<std::string> steps) {
  TermOptions options;
  options.argv.push_back(CONSOLE_DRIVER_PATH);
  for (auto& s : steps) options.argv.push_back(s);
  return options;
}

std::string Lines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "shell line " + std::to_string(i) + "\r\n";
  return text;
}

int CountOf(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1))
    ++n;
  return n;
}

// Ctrl-C ends a run by SIGINT itself, as a shell needs to see to leave a loop;
// a stand-in shell reports that as 130.
constexpr int kEndedBySigint = 128 + SIGINT;

void ExpectEndedByCtrlC(const TermResult& r, const std::string& label = "") {
  EXPECT_FALSE(r.exited) << label << r.Screen() << r.stderr_text;
  EXPECT_FALSE(r.timed_out) << label;
  EXPECT_EQ(r.signal, SIGINT) << label << r.Screen() << r.stderr_text;
}

void ExpectModesRestored(const TermResult& r) {
  EXPECT_EQ(r.termios_after.c_lflag, r.termios_before.c_lflag);
  EXPECT_EQ(r.termios_after.c_iflag, r.termios_before.c_iflag);
  EXPECT_EQ(r.termios_after.c_oflag, r.termios_before.c_oflag);
}

TEST(ConsoleTerminal, StartsWhereTheTerminalCursorStands) {
  TermOptions options = Driver({"text:ABC", "where"});
  options.prefill = Lines(24) + "$ ";
  TermResult r = RunInTerminal(options);
  ASSERT_TRUE(r.exited) << r.Screen() << r.stderr_text;
  EXPECT_EQ(r.exit_status, 0);
  // Ended outside column 1, the line is ended: the terminal scrolled once.
  EXPECT_EQ(r.rows[23], "$ ABC6,25") << r.Screen();
  EXPECT_EQ(r.rows[22], "shell line 24");
  EXPECT_EQ(r.rows[24], "");
  EXPECT_EQ(r.cursor_row, 25);
  EXPECT_EQ(r.cursor_col, 1);
  ExpectModesRestored(r);
}

TEST(ConsoleTerminal, CharacterInLastColumnOfBottomRowScrollsTheTerminal) {
  TermOptions options = Driver({"text:" + std::string(79, 'x'), "text:Y", "where"});
  options.prefill = Lines(24);
  TermResult r = RunInTerminal(options);
  ASSERT_TRUE(r.exited) << r.Screen() << r.stderr_text;
  // The wrap scrolled once, the line end at the exit once more.
  EXPECT_EQ(r.rows[22], std::string(79, 'x') + "Y") << r.Screen();
  EXPECT_EQ(r.rows[23], "1,25");
  EXPECT_EQ(r.rows[21], "shell line 24");
  ASSERT_EQ(r.scrollback.size(), 2u);
  EXPECT_EQ(r.scrollback[0], "shell line 1");
  EXPECT_EQ(r.cursor_row, 25);
  EXPECT_EQ(r.cursor_col, 1);
}

TEST(ConsoleTerminal, LineFeedKeepsTheColumnAndMovesFollowTheWindow) {
  TermOptions options = Driver({"text:ab", "text:\n", "text:cd", "move:0,1", "move:81,1", "text:e",
                                "move:78,3", "text:fghij", "line", "move:1,1", "text:Z"});
  TermResult r = RunInTerminal(options);
  ASSERT_TRUE(r.exited) << r.Screen() << r.stderr_text;
  EXPECT_EQ(r.rows[0], "Zb");
  EXPECT_EQ(r.rows[1], "  cde");
  EXPECT_EQ(r.rows[2], std::string(77, ' ') + "fgh");
  EXPECT_EQ(r.rows[3], "ij");
  // The cursor stood behind "Z"; the line end at the exit took it down.
  EXPECT_EQ(r.cursor_row, 2);
  EXPECT_EQ(r.cursor_col, 1);
}

TEST(ConsoleTerminal, TextReachesTheTerminalWhenStandardOutputIsAFile) {
  TempDir dir;
  TermOptions options = Driver({"text:on the terminal", "line"});
  options.stdout_path = dir.path() + "/out";
  TermResult r = RunInTerminal(options);
  ASSERT_TRUE(r.exited) << r.Screen() << r.stderr_text;
  EXPECT_EQ(r.rows[0], "on the terminal");
  EXPECT_EQ(ReadFile(options.stdout_path), "");
}

TEST(ConsoleTerminal, CtrlCWritesCaretCAndALineEndAndEndsBySigint) {
  TermOptions options = Driver({"text:ready", "loop"});
  options.send_when = "ready";
  options.send_bytes = "\x03";
  TermResult r = RunInTerminal(options);
  ExpectEndedByCtrlC(r);
  std::string screen = r.Screen();
  EXPECT_EQ(CountOf(screen, "^C"), 1) << screen;  // the terminal driver echoed none
  EXPECT_EQ(r.rows[0].substr(0, 5), "ready");
  ASSERT_GE(r.rows[0].size(), 7u);
  EXPECT_EQ(r.rows[0].substr(r.rows[0].size() - 2), "^C") << screen;
  EXPECT_EQ(r.cursor_row, 2);
  EXPECT_EQ(r.cursor_col, 1);
  ExpectModesRestored(r);
  EXPECT_NE(r.termios_before.c_lflag & ECHO, 0u);
}

TEST(ConsoleTerminal, ModesArePutBackAfterAnEndingSignal) {
  TermResult r = RunInTerminal(Driver({"text:ready", "signal:15", "text:not reached"}));
  ASSERT_FALSE(r.exited) << r.Screen() << r.stderr_text;
  EXPECT_EQ(r.signal, SIGTERM);
  EXPECT_EQ(r.rows[0], "ready");
  ExpectModesRestored(r);
}

TEST(ConsoleTerminal, RuntimeErrorGoesToStandardOutputWithItsStatus) {
  TempDir dir;
  TermOptions options = Driver({"text:before", "sci:1/0", "text:not reached"});
  options.stdout_path = dir.path() + "/out";
  TermResult r = RunInTerminal(options);
  ASSERT_TRUE(r.exited) << r.Screen() << r.stderr_text;
  EXPECT_EQ(r.exit_status, 200);
  EXPECT_EQ(r.rows[0], "before");
  std::string out = ReadFile(options.stdout_path);
  EXPECT_EQ(out.rfind("Runtime error 200 at ", 0), 0u) << out;
  EXPECT_EQ(out.substr(out.size() - 3), ".\r\n");
  ExpectModesRestored(r);
}

// One wait of half a second in all: the answer is not waited for again at
// the end (which took a second more).
TEST(ConsoleTerminal, ATerminalThatNeverAnswersGetsTheMemoryScreenInTime) {
  TempDir dir;
  TermOptions options = Driver({"text:hello", "line", "int:7,3"});
  options.answer_position = false;
  options.stdout_path = dir.path() + "/out";
  TermResult r = RunInTerminal(options);
  ASSERT_TRUE(r.exited) << r.Screen() << r.stderr_text;
  EXPECT_FALSE(r.timed_out);
  EXPECT_LT(r.seconds, 1.2);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(ReadFile(options.stdout_path), "hello\n  7\n");
  ExpectModesRestored(r);
}

TEST(ConsoleTerminal, DumbTerminalGetsTheMemoryScreen) {
  TempDir dir;
  TermOptions options = Driver({"text:plain", "line"});
  options.env.push_back({"TERM", "dumb"});
  options.stdout_path = dir.path() + "/out";
  TermResult r = RunInTerminal(options);
  ASSERT_TRUE(r.exited) << r.stderr_text;
  EXPECT_EQ(ReadFile(options.stdout_path), "plain\n");
}

// Without a terminal the whole screen comes out on standard output, so the
// number forms and the cursor rules can be read off it exactly.
TEST(ConsoleTranscript, NumbersAndCursorOnTheMemoryScreen) {
  PlainResult r = RunWithoutTerminal(Driver({"int:17,6",
                                             "text:|",
                                             "int:1234567,6",
                                             "text:|",
                                             "int:-42,6",
                                             "text:|",
                                             "int:0,0",
                                             "text:|",
                                             "int:255,0",
                                             "text:|",
                                             "int:-2147483648,0",
                                             "text:|",
                                             "int:-9223372036854775808,0",
                                             "line",  //
                                             "fixed:25/2",
                                             "text:|",
                                             "fixed:1/8",
                                             "text:|",
                                             "fixed:-1/1000",
                                             "text:|",
                                             "fixed:9996/1000",
                                             "line",  //
                                             "sci:63/68",
                                             "text:|",
                                             "sci:-63/254",
                                             "line",  //
                                             "text:" + std::string(80, '='),
                                             "line",
                                             "where",  //
                                             "move:0,5",
                                             "move:81,5",
                                             "move:5,0",
                                             "move:5,26",
                                             "text:*",
                                             "move:3,9",
                                             "text:!",
                                             "where"}));
  ASSERT_TRUE(r.exited) << r.stderr_text;
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.stdout_text,
            "    17|1234567|   -42|0|255|-2147483648|-9223372036854775808\n"
            "12.50|0.13|-0.00|10.00\n"
            " 9.2647058823E-01|-2.4803149606E-01\n" +
                std::string(80, '=') +
                "\n"
                "\n"
                "1,6*\n"
                "\n"
                "\n"
                "  !4,9\n");
}

TEST(ConsoleTranscript, ExitStatusAndTranscriptOnEveryEnd) {
  PlainResult r = RunWithoutTerminal(Driver({"text:partial", "exit:7", "text:never"}));
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_status, 7);
  EXPECT_EQ(r.stdout_text, "partial\n");
  r = RunWithoutTerminal(Driver({"text:cut off", "signal:15"}));
  ASSERT_FALSE(r.exited);
  EXPECT_EQ(r.signal, SIGTERM);
  EXPECT_EQ(r.stdout_text, "cut off\n");
  // kill -INT: acted upon after the next text, the transcript first, then the
  // end by SIGINT.
  r = RunWithoutTerminal(Driver({"text:ready", "signal:2", "text:more", "text:never"}));
  ASSERT_FALSE(r.exited);
  EXPECT_EQ(r.signal, SIGINT);
  EXPECT_EQ(r.stdout_text, "readymore^C\n");
}

}  // namespace

namespace {

// Ctrl-Z and going on again: while the program is stopped the terminal has its
// own modes back; once it runs again, the program's modes apply again.
// Stopped once the run shows text, and stopped while the start still waits
// for the answer to the position question (a terminal that never answers):
// the shell's modes while stopped, the run modes again once continued.
TEST(ConsoleTerminal, StopAndContinueSwapTheModes) {
  struct Case {
    const char* name;
    bool answer_position;
    double stop_after_seconds;  // < 0: once "ready" shows
    bool sigstop;               // stopped by SIGSTOP, which the run never sees
  };
  const Case cases[] = {
      {"stopped while running", true, -1, false},
      {"stopped while waiting for the position answer", false, 0.2, false},
      {"stopped by SIGSTOP, the shell's modes put back meanwhile", true, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    TermOptions options;
    options.argv = {STOP_CONTINUE_PATH, dir.Path("modes"), CONSOLE_DRIVER_PATH, "text:ready",
                    "loop"};
    if (c.sigstop) options.argv.insert(options.argv.begin() + 1, "--sigstop");
    options.answer_position = c.answer_position;
    if (!c.sigstop) {
      options.send_when = "ready";
      options.send_after_seconds = c.stop_after_seconds;
      options.send_bytes = "\x1a";
    }
    TermResult r = RunInTerminal(options);
    ASSERT_TRUE(r.exited) << r.Screen() << r.stderr_text;
    EXPECT_EQ(r.exit_status, kEndedBySigint) << r.Screen() << r.stderr_text;
    unsigned long stopped = 0, running = 0;
    ASSERT_EQ(std::sscanf(ReadFile(dir.Path("modes")).c_str(), "stopped %lx running %lx", &stopped,
                          &running),
              2);
    const unsigned long kRunModes = ECHO | ICANON | ECHOCTL;
    EXPECT_EQ(stopped & (kRunModes | NOFLSH), r.termios_before.c_lflag & (kRunModes | NOFLSH));
    EXPECT_EQ(running & kRunModes, 0u);
    EXPECT_NE(running & NOFLSH, 0u);  // "^C" lands behind the text already sent
    EXPECT_EQ(CountOf(r.Screen(), "^C"), 1) << r.Screen();
    ExpectModesRestored(r);
  }
}

}  // namespace

namespace {

// The stand-ins for a shell (stop_continue, console_next_reader) before the
// program they run.
TermOptions Under(std::vector<std::string> shell, const TermOptions& program) {
  TermOptions options = program;
  shell.insert(shell.end(), program.argv.begin(), program.argv.end());
  options.argv = shell;
  return options;
}

int RowWith(const TermResult& r, const std::string& text) {
  for (std::size_t i = 0; i < r.rows.size(); ++i) {
    if (r.rows[i].find(text) != std::string::npos) return static_cast<int>(i);
  }
  return -1;
}

// A long NORMIFY run: a sparse input (zeros, read fast) into /dev/null.
TermOptions LongNormify(const TempDir& dir, long long bytes = 512LL << 20) {
  const std::string input = dir.Path("long.raw");
  const int fd = open(input.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(ftruncate(fd, bytes), 0);
  close(fd);
  TermOptions options;
  options.argv = {NORMIFY_PATH, input, "/dev/null"};
  return options;
}

// Wherever Ctrl-C comes, "^C" stands right behind one whole text of the
// progress line: the piece drawn last, with nothing lost before it. The input
// is far too large for the run to end before the Ctrl-C sent after a delay.
TEST(ConsoleTerminal, CtrlCLandsBehindAWholePieceOfTheProgressLine) {
  const std::regex kBehindAPiece(R"(^(Analyzing : (\d+\.\d\d(% done, ( *\d+( bytes to go\.)?)?)?)?)"
                                 // The written counter stands 17 columns behind the field and may
                                 // cover the end of a percentage that a long count pushed right.
                                 R"(|Fixing : ( *\d+( = %(\d+\.\d*( *----> ( *\d+)?)?)?)?)?)\^C)");
  struct {
    const char* when;
    double after;
    long long bytes;  // the delay's run cannot end first; Fixing needs pass 1 done
  } sends[] = {{"Analyzing", -1, 512LL << 20}, {"", 0.25, 64LL << 30}, {"Fixing", -1, 512LL << 20}};
  for (const auto& send : sends) {
    TempDir dir;
    TermOptions options = LongNormify(dir, send.bytes);
    options.send_when = send.when;
    options.send_after_seconds = send.after;
    options.send_bytes = "\x03";
    TermResult r = RunInTerminal(options);
    const std::string label = std::string(send.when) + std::to_string(send.after);
    ExpectEndedByCtrlC(r, label);
    EXPECT_EQ(CountOf(r.Screen(), "^C"), 1) << label << r.Screen();
    const int row = RowWith(r, "^C");
    ASSERT_GE(row, 0) << label << r.Screen();
    EXPECT_TRUE(std::regex_search(r.rows[static_cast<std::size_t>(row)], kBehindAPiece))
        << label << "\n"
        << r.Screen();
    EXPECT_EQ(r.cursor_row, row + 2) << label;
    EXPECT_EQ(r.cursor_col, 1) << label;
    ExpectModesRestored(r);
  }
}

// An output FIFO that nobody reads holds the tool in its open, or, once a
// reader holds it open without reading, in a write; Ctrl-C ends it all the
// same, and soon.
TEST(ConsoleTerminal, CtrlCStopsAToolWaitingOnAFifo) {
  for (bool reader_holds_it : {false, true}) {
    TempDir dir;
    WriteFile(dir.Path("in.raw"), std::string(1 << 20, 'x'));
    const std::string fifo = dir.Path("out.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = reader_holds_it ? open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    TermOptions options;
    options.argv = {NORMIFY_PATH, dir.Path("in.raw"), fifo};
    options.send_after_seconds = 1.0;
    options.send_bytes = "\x03";
    TermResult r = RunInTerminal(options);
    if (reader >= 0) close(reader);
    ExpectEndedByCtrlC(r, reader_holds_it ? "reader holds it" : "no reader");
    EXPECT_LT(r.seconds, 1.0 + 2.0) << reader_holds_it;
    EXPECT_EQ(CountOf(r.Screen(), "^C"), 1) << r.Screen();
    if (reader_holds_it) {
      EXPECT_GE(RowWith(r, "Fixing : "), 0) << r.Screen();
    }
    EXPECT_EQ(r.cursor_col, 1);
    ExpectModesRestored(r);
  }
}

// Started with `&`, the tool draws in memory, never touches the terminal and
// so is never stopped for it.
TEST(ConsoleTerminal, ABackgroundStartCompletesWithoutStopping) {
  TempDir dir;
  TermOptions options = Under({STOP_CONTINUE_PATH, "--background", dir.Path("modes")},
                              Driver({"text:in the background", "wait:100", "line", "text:done"}));
  options.stdout_path = dir.Path("out");
  TermResult r = RunInTerminal(options);
  ASSERT_TRUE(r.exited) << r.Screen() << r.stderr_text;
  EXPECT_EQ(r.exit_status, 0) << r.Screen() << r.stderr_text;
  EXPECT_EQ(ReadFile(options.stdout_path), "in the background\ndone\n");
  EXPECT_EQ(r.Screen(), std::string(24, '\n'));  // not even the position question
  ExpectModesRestored(r);
}

// Started in the background and then brought to the foreground (`fg`): still
// the memory screen, but from then on the run modes, so typed keys do not
// echo and the terminal does not print a "^C" of its own.
TEST(ConsoleTerminal, ABackgroundStartBroughtToTheForegroundGetsTheRunModes) {
  TempDir dir;
  TermOptions options = Under({STOP_CONTINUE_PATH, "--foreground-later", dir.Path("modes")},
                              Driver({"text:started", "loop"}));
  options.stdout_path = dir.Path("out");
  TermResult r = RunInTerminal(options);
  ASSERT_TRUE(r.exited) << r.Screen() << r.stderr_text;
  EXPECT_EQ(r.exit_status, kEndedBySigint) << r.Screen() << r.stderr_text;
  unsigned long running = 0;
  ASSERT_EQ(std::sscanf(ReadFile(dir.Path("modes")).c_str(), "running %lx", &running), 1);
  EXPECT_EQ(running & (ECHO | ICANON | ECHOCTL), 0u);
  EXPECT_NE(running & NOFLSH, 0u);
  const std::string out = ReadFile(options.stdout_path);
  EXPECT_EQ(out.rfind("started", 0), 0u) << out;
  EXPECT_EQ(out.substr(out.size() - 3), "^C\n") << out;
  EXPECT_EQ(r.Screen(), std::string(24, '\n'));  // the terminal itself showed nothing
  ExpectModesRestored(r);
}

// Keys typed before the terminal's answer go back to its input for the next
// program; an answer that comes too late is taken out of it while the tool
// still runs. A run that ends before such an answer does not wait for it
// past its half second: the keys typed before it still come back first.
TEST(ConsoleTerminal, TypeAheadIsReturnedAndALateAnswerIsThrownAway) {
  struct {
    const char* name;
    double answer_delay;
    std::vector<std::string> steps;
    std::string next_reader_gets;
    bool answer_may_follow;
  } cases[] = {
      {"keys before an answer in time", 0.3, {"text:x"}, "ls -l", false},
      {"an answer after half a second", 0.8, {"text:x", "wait:1200", "text:y"}, "ls -l", false},
      {"a short run, its answer after half a second", 0.8, {"text:x"}, "ls -l", true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    TermOptions options = Under({CONSOLE_NEXT_READER_PATH, dir.Path("keys")}, Driver(c.steps));
    options.answer_delay_seconds = c.answer_delay;
    options.send_after_seconds = 0.1;  // after the modes are set, before the answer
    options.send_bytes = "ls -l";
    options.stdout_path = dir.Path("out");
    TermResult r = RunInTerminal(options);
    ASSERT_TRUE(r.exited) << c.name << r.Screen() << r.stderr_text;
    EXPECT_EQ(r.exit_status, 0) << c.name << r.stderr_text;
    const std::string keys = ReadFile(dir.Path("keys"));
    if (c.answer_may_follow) {
      EXPECT_EQ(keys.substr(0, c.next_reader_gets.size()), c.next_reader_gets) << c.name;
    } else {
      EXPECT_EQ(keys, c.next_reader_gets) << c.name;
      EXPECT_FALSE(std::regex_search(r.Screen(), std::regex(R"(\[\d+;\d+R)"))) << c.name;
    }
    // Handed back once, while echo was still off: the terminal showed none.
    EXPECT_EQ(RowWith(r, "ls"), -1) << c.name << r.Screen();
    ExpectModesRestored(r);
  }
}

// A terminal that never answers: the keys typed meanwhile, a long paste, all
// come back in the order typed.
TEST(ConsoleTerminal, APasteWhileNoAnswerComesIsReturnedWhole) {
  TempDir dir;
  TermOptions options =
      Under({CONSOLE_NEXT_READER_PATH, dir.Path("keys")}, Driver({"text:x", "wait:2000"}));
  options.answer_position = false;
  std::string paste;
  for (int i = 0; paste.size() < 400; ++i) paste += "word" + std::to_string(i) + " ";
  options.send_after_seconds = 0.1;
  options.send_bytes = paste;
  options.stdout_path = dir.Path("out");
  TermResult r = RunInTerminal(options);
  ASSERT_TRUE(r.exited) << r.Screen() << r.stderr_text;
  EXPECT_EQ(ReadFile(dir.Path("keys")), paste);
  EXPECT_EQ(RowWith(r, "word"), -1) << r.Screen();
  ExpectModesRestored(r);
}

// Every signal that ends a program by default leaves the terminal's modes as
// they were, and the program ends by that signal.
TEST(ConsoleTerminal, EndingSignalsPutTheModesBack) {
  for (int sig : {SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF, SIGHUP, SIGRTMIN + 3}) {
    TermResult r = RunInTerminal(Driver({"text:ready", "signal:" + std::to_string(sig)}));
    ASSERT_FALSE(r.exited) << sig << r.Screen() << r.stderr_text;
    EXPECT_EQ(r.signal, sig);
    EXPECT_EQ(r.rows[0], "ready") << sig;
    ExpectModesRestored(r);
  }
  PlainResult plain = RunWithoutTerminal(Driver({"text:cut off", "signal:10"}));
  EXPECT_EQ(plain.signal, SIGUSR1);
  EXPECT_EQ(plain.stdout_text, "cut off\n");
}

// With TERM=dumb on a real terminal the screen is drawn in memory, but the
// run modes hold all the same: typed keys are not echoed and "^C" shows once.
TEST(ConsoleTerminal, DumbTerminalStillGetsTheRunModes) {
  TermOptions options = Driver({"text:ready", "loop"});
  options.env.push_back({"TERM", "dumb"});
  options.send_after_seconds = 0.5;
  options.send_bytes = "typed\x03";
  TermResult r = RunInTerminal(options);
  ExpectEndedByCtrlC(r);
  EXPECT_EQ(CountOf(r.Screen(), "^C"), 1) << r.Screen();
  EXPECT_EQ(RowWith(r, "typed"), -1) << r.Screen();
  EXPECT_EQ(r.rows[0].substr(0, 5), "ready") << r.Screen();
  ExpectModesRestored(r);
}

const std::string kLongLine = "run line " + std::string(70, '=');

// Ctrl-Z, the shell's lines, fg: the run's rows are drawn again whole below
// the shell's lines and go on there.
TEST(ConsoleTerminal, StopShellLinesContinueRedrawsBelowThem) {
  TempDir dir;
  const std::string shell = "\r\n[1]+  Stopped   driver\r\n$ fg\r\ndriver\r\n";
  TermOptions options = Under(
      {STOP_CONTINUE_PATH, "--print", shell, "--wait", dir.Path("modes")},
      Driver({"text:" + kLongLine, "line", "text:Count : ", "count:30,20", "line", "text:done"}));
  options.send_when = "Count :";
  options.send_bytes = "\x1a";
  TermResult r = RunInTerminal(options);
  ASSERT_TRUE(r.exited) << r.Screen() << r.stderr_text;
  EXPECT_EQ(r.exit_status, 0) << r.Screen() << r.stderr_text;
  EXPECT_EQ(r.rows[0], kLongLine) << r.Screen();
  EXPECT_TRUE(std::regex_match(r.rows[1], std::regex("Count : +\\d+"))) << r.Screen();
  EXPECT_EQ(r.rows[2], "[1]+  Stopped   driver") << r.Screen();
  EXPECT_EQ(r.rows[3], "$ fg");
  EXPECT_EQ(r.rows[4], "driver");
  EXPECT_EQ(r.rows[5], kLongLine);
  EXPECT_EQ(r.rows[6], "Count :     30");
  EXPECT_EQ(r.rows[7], "done");
  EXPECT_EQ(r.cursor_row, 9);
  ExpectModesRestored(r);
}

// A resize while the progress runs: the run's rows again below, cut at the
// new width, and the progress goes on there alone.
// A stop the run never saw (SIGSTOP from outside, the shell's modes put back
// and its lines printed, then a continue in the foreground): the run's rows
// are drawn again whole below the shell's lines, and the "^C" of a later
// Ctrl-C lands there, behind the count.
TEST(ConsoleTerminal, AStopTheRunNeverSawRedrawsBelowTheShellsLines) {
  TempDir dir;
  const std::string shell = "\r\n[1]+  Stopped   driver\r\n$ fg\r\ndriver\r\n";
  TermOptions options =
      Under({STOP_CONTINUE_PATH, "--sigstop", "--print", shell, dir.Path("modes")},
            Driver({"text:" + kLongLine, "line", "text:Count : ", "count:100000,20"}));
  TermResult r = RunInTerminal(options);
  ASSERT_TRUE(r.exited) << r.Screen() << r.stderr_text;
  EXPECT_EQ(r.exit_status, kEndedBySigint) << r.Screen() << r.stderr_text;
  EXPECT_EQ(r.rows[0], kLongLine) << r.Screen();
  EXPECT_TRUE(std::regex_match(r.rows[1], std::regex("Count : +\\d+"))) << r.Screen();
  EXPECT_EQ(r.rows[2], "[1]+  Stopped   driver") << r.Screen();
  EXPECT_EQ(r.rows[3], "$ fg") << r.Screen();
  EXPECT_EQ(r.rows[4], "driver") << r.Screen();
  EXPECT_EQ(r.rows[5], kLongLine) << r.Screen();
  EXPECT_TRUE(std::regex_match(r.rows[6], std::regex("Count : +\\d+\\^C"))) << r.Screen();
  EXPECT_EQ(CountOf(r.Screen(), "^C"), 1) << r.Screen();
  ExpectModesRestored(r);
}

TEST(ConsoleTerminal, ResizeMidRunRedrawsCutAtTheNewWidth) {
  TermOptions options =
      Driver({"text:" + kLongLine, "line", "text:Count : ", "count:40,20", "line", "text:done"});
  // The run's rows stand low; the smaller terminal keeps its cursor in view
  // by moving the rows up, so the run's old row numbers hold other lines.
  options.prefill = Lines(20);
  options.resize_when = "Count :";
  options.resize_rows = 12;
  options.resize_cols = 60;
  TermResult r = RunInTerminal(options);
  ASSERT_TRUE(r.exited) << r.Screen() << r.stderr_text;
  EXPECT_EQ(r.exit_status, 0);
  const int done = RowWith(r, "done");
  ASSERT_GE(done, 2) << r.Screen();
  EXPECT_EQ(r.rows[static_cast<std::size_t>(done)], "done");
  EXPECT_EQ(r.rows[static_cast<std::size_t>(done - 1)], "Count :     40") << r.Screen();
  EXPECT_EQ(r.rows[static_cast<std::size_t>(done - 2)], kLongLine.substr(0, 60)) << r.Screen();
  for (const auto& row : r.rows) {
    if (row.find("Count") != std::string::npos) {
      EXPECT_TRUE(std::regex_match(row, std::regex("Count : +\\d+"))) << r.Screen();
    }
  }
}

// A resize of one dimension alone is a real change too: the run's rows are
// drawn again from the cursor, whole, cut at the width, and go on there.
TEST(ConsoleTerminal, AResizeOfOneDimensionAloneRedraws) {
  struct {
    const char* name;
    int rows, cols;
  } cases[] = {
      {"the height alone", 12, 80},
      {"the width alone", 25, 60},
  };
  for (const auto& c : cases) {
    TermOptions options =
        Driver({"text:" + kLongLine, "line", "text:Count : ", "count:40,20", "line", "text:done"});
    options.prefill = Lines(20);
    options.resize_when = "Count :";
    options.resize_rows = c.rows;
    options.resize_cols = c.cols;
    TermResult r = RunInTerminal(options);
    ASSERT_TRUE(r.exited) << c.name << r.Screen() << r.stderr_text;
    const int done = RowWith(r, "done");
    ASSERT_GE(done, 2) << c.name << r.Screen();
    EXPECT_EQ(r.rows[static_cast<std::size_t>(done)], "done") << c.name << r.Screen();
    EXPECT_EQ(r.rows[static_cast<std::size_t>(done - 1)], "Count :     40") << c.name << r.Screen();
    EXPECT_EQ(r.rows[static_cast<std::size_t>(done - 2)],
              kLongLine.substr(0, static_cast<std::size_t>(c.cols)))
        << c.name << r.Screen();
    for (const auto& row : r.rows) {
      if (row.find("Count") != std::string::npos) {
        EXPECT_TRUE(std::regex_match(row, std::regex("Count : +\\d+"))) << c.name << r.Screen();
      }
    }
  }
}

// An ending signal at any moment of the frames (inside an operation, between
// two, while a scroll is sent) leaves the terminal's modes as they were, and
// the run ends by that signal.
TEST(ConsoleTerminal, AnEndingSignalAtAnyMomentOfTheFramesPutsTheModesBack) {
  for (int micros : {2000, 5000, 11000, 23000, 47000, 95000, 150000, 230000}) {
    for (const char* kind : {"real", "prof"}) {
      const std::string label = std::string(kind) + " after " + std::to_string(micros) + " us";
      TermOptions options =
          Driver({"timer:" + std::string(kind) + "," + std::to_string(micros), "scroll:10000000"});
      TermResult r = RunInTerminal(options);
      ASSERT_FALSE(r.timed_out) << label;
      EXPECT_EQ(r.signal, std::string(kind) == "real" ? SIGALRM : SIGPROF)
          << label << r.Screen() << r.stderr_text;
      ExpectModesRestored(r);
      EXPECT_EQ(r.stderr_text, "") << label;
    }
  }
}

// A resize while the start still waits for the position answer counts as
// well: the run is drawn at the new width, not at the size read before the
// question.
TEST(ConsoleTerminal, AResizeDuringTheStartIsSeen) {
  TermOptions options = Driver({"text:" + kLongLine, "line", "text:done"});
  options.prefill = "shell\r\n";
  options.resize_when = "shell";  // at once, when the question has come
  options.resize_rows = 12;
  options.resize_cols = 60;
  options.answer_delay_seconds = 0.2;
  TermResult r = RunInTerminal(options);
  ASSERT_TRUE(r.exited) << r.Screen() << r.stderr_text;
  EXPECT_EQ(r.exit_status, 0);
  const int done = RowWith(r, "done");
  ASSERT_GE(done, 1) << r.Screen();
  EXPECT_EQ(r.rows[static_cast<std::size_t>(done - 1)], kLongLine.substr(0, 60)) << r.Screen();
  // Drawn at 80 columns, the terminal's own wrap would put the rest of the
  // long line where "done" stands.
  EXPECT_EQ(r.rows[static_cast<std::size_t>(done)], "done") << r.Screen();
}

// A terminal of 300 by 300 is used through its bottom-left 255 by 255: the
// run stands on its bottom rows, behind the shell's lines.
TEST(ConsoleTerminal, ATerminalOf300RowsShowsTheRunOnItsBottomRows) {
  TempDir dir;
  std::string input(20000, '\0');
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>((i * 97 + 3) % 256);
  WriteFile(dir.Path("in.raw"), input);
  TermOptions options;
  options.argv = {NORMIFY_PATH, dir.Path("in.raw"), dir.Path("out.smp")};
  options.rows = 300;
  options.cols = 300;
  options.prefill = Lines(299);
  TermResult r = RunInTerminal(options);
  ASSERT_TRUE(r.exited) << r.stderr_text;
  EXPECT_EQ(r.exit_status, 0);
  const std::vector<std::string> want = {
      "shell line 299",
      "",
      "NORMIFY v1.0 sound sample amplitude fix (c) ORVALE tools",
      "         - for use with ORVALE v1.0",
      "",
      "Analyzing : 100.00% done,      0 bytes to go.",
      "",
      "0-255 => *  2.4609375000E-01",
      "Fixing :  20000 = %100.00 ---->  20000",
      "",
  };
  const std::vector<std::string> bottom(r.rows.end() - static_cast<long>(want.size()),
                                        r.rows.end());
  EXPECT_EQ(bottom, want) << r.Screen();
  EXPECT_EQ(r.cursor_row, 300);
  EXPECT_EQ(r.cursor_col, 1);
}

// UNVUP ends behind its counters; the shell's prompt still gets a line of its
// own.
TEST(ConsoleTerminal, TheShellsPromptAfterUnvupStandsOnItsOwnLine) {
  TempDir dir;
  const std::string example = {1,      2,      3, 4, 5, 6, '\xFA', '\xFB', '\xFC', '\xFD',
                               '\xFE', '\xFF', 0, 0, 0, 0, 0x20,   '\xAB', 0x14,   0x07};
  WriteFile(dir.Path("in.vup"), example);
  TermOptions options;
  options.argv = {
      "/bin/sh",          "-c", "\"$0\" \"$1\" \"$2\"; printf '$ '", UNVUP_PATH, dir.Path("in.vup"),
      dir.Path("out.smp")};
  TermResult r = RunInTerminal(options);
  ASSERT_TRUE(r.exited) << r.Screen() << r.stderr_text;
  const int progress = RowWith(r, "loaded/saved : ");
  ASSERT_GE(progress, 0) << r.Screen();
  EXPECT_EQ(r.rows[static_cast<std::size_t>(progress)], "loaded/saved :     20 / 5");
  EXPECT_EQ(r.rows[static_cast<std::size_t>(progress + 1)], "$") << r.Screen();
}

// A continue that stopped nothing (as `timeout` sends after its TERM) and a
// resize to the same size leave the terminal showing the run: nothing is
// drawn again.
TEST(ConsoleTerminal, AContinueOrResizeThatChangedNothingDrawsNothing) {
  for (int sig : {SIGCONT, SIGWINCH}) {
    TermOptions options =
        Driver({"text:ready", "line", "signal:" + std::to_string(sig), "text:after"});
    options.prefill = Lines(3);
    TermResult r = RunInTerminal(options);
    ASSERT_TRUE(r.exited) << sig << r.Screen() << r.stderr_text;
    EXPECT_EQ(r.rows[3], "ready") << sig << r.Screen();
    EXPECT_EQ(r.rows[4], "after") << sig << r.Screen();
    EXPECT_EQ(CountOf(r.Screen(), "ready"), 1) << sig << r.Screen();
  }
}

// Ctrl-Z, `bg`: the run goes on in the background and, when it ends there,
// shows its end below the shell's lines.
TEST(ConsoleTerminal, ARunContinuedInTheBackgroundShowsItsEnd) {
  TempDir dir;
  TermOptions options =
      Under({STOP_CONTINUE_PATH, "--print", "$ bg\r\n", "--bg", dir.Path("modes")},
            Driver({"text:ready", "count:20,20", "line", "text:the end"}));
  options.send_when = "ready";
  options.send_bytes = "\x1a";
  TermResult r = RunInTerminal(options);
  ASSERT_TRUE(r.exited) << r.Screen() << r.stderr_text;
  EXPECT_EQ(r.exit_status, 0) << r.Screen() << r.stderr_text;
  const int shell = RowWith(r, "$ bg");
  ASSERT_GE(shell, 0) << r.Screen();
  EXPECT_GT(RowWith(r, "the end"), shell) << r.Screen();
  EXPECT_EQ(r.cursor_col, 1) << r.Screen();
  ExpectModesRestored(r);
}

// A run started near the top of a terminal taller than 255 rows stays where
// it started: the window holds the cursor.
TEST(ConsoleTerminal, ARunNearTheTopOfATallTerminalStaysThere) {
  TermOptions options = Driver({"text:ABC", "line", "text:DEF"});
  options.rows = 300;
  options.prefill = "one\r\ntwo\r\n$ ";
  TermResult r = RunInTerminal(options);
  ASSERT_TRUE(r.exited) << r.stderr_text;
  EXPECT_EQ(r.rows[2], "$ ABC");
  EXPECT_EQ(r.rows[3], "DEF");
  EXPECT_EQ(r.cursor_row, 5);
}

// A driver that reports no size: the terminal itself is asked, so a run on
// the bottom row of 24 scrolls there instead of writing over the shell's line.
TEST(ConsoleTerminal, ASizeTheDriverDoesNotReportIsAskedOfTheTerminal) {
  TermOptions options = Driver({"text:ABC", "line", "text:DEF"});
  options.rows = 24;
  options.driver_reports_size = false;
  options.prefill = Lines(23) + "$ ";
  TermResult r = RunInTerminal(options);
  ASSERT_TRUE(r.exited) << r.stderr_text;
  // Two line ends on the bottom row, the second at the end: two scrolls.
  EXPECT_EQ(r.rows[20], "shell line 23") << r.Screen();
  EXPECT_EQ(r.rows[21], "$ ABC") << r.Screen();
  EXPECT_EQ(r.rows[22], "DEF") << r.Screen();
  EXPECT_EQ(r.rows[23], "") << r.Screen();
  EXPECT_EQ(r.cursor_row, 24);
}

// The terminal gets at most about 30 frames a second: during a long run the
// bytes it receives per second stay within what 30 progress frames take.
TEST(ConsoleTerminal, TheFrameLimitBoundsTheBytesPerSecond) {
  TempDir dir;
  TermOptions options = LongNormify(dir);
  TermResult r = RunInTerminal(options);
  ASSERT_TRUE(r.exited) << r.Screen() << r.stderr_text;
  EXPECT_EQ(r.exit_status, 0) << r.Screen();
  // A progress frame moves to the field and redraws at most its two counters;
  // the banner, the range line and the ends come once.
  constexpr double kFramesPerSecond = 30, kBytesPerFrame = 64, kOnce = 2000;
  EXPECT_LE(static_cast<double>(r.bytes_received),
            kOnce + r.seconds * kFramesPerSecond * kBytesPerFrame * 1.1)
      << r.bytes_received << " bytes in " << r.seconds << " s";
}

// Past the bound of scrolled rows the transcript keeps the first ones and
// the screen's own rows; the rows between are dropped.
TEST(ConsoleTranscript, ScrolledRowsPastTheBoundAreDropped) {
  PlainResult plain = RunWithoutTerminal(Driver({"scroll:600", "text:end"}));
  ASSERT_TRUE(plain.exited) << plain.stderr_text;
  std::vector<std::string> lines;
  for (std::size_t at = 0, next; at < plain.stdout_text.size(); at = next + 1) {
    next = plain.stdout_text.find('\n', at);
    lines.push_back(plain.stdout_text.substr(at, next - at));
  }
  constexpr int kBound = 512;  // the transcript's bound of scrolled rows
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kBound + 25));
  EXPECT_EQ(lines[0], "row 1");
  EXPECT_EQ(lines[kBound - 1], "row 512");
  EXPECT_EQ(lines[kBound], "row 577");  // the screen: rows 577 to 600, then "end"
  EXPECT_EQ(lines.back(), "end");
}

// A tool held in the open of an output FIFO that nobody opens shows its
// banner and where it waits; the Ctrl-C sent once it does ends it.
TEST(ConsoleTerminal, AToolWaitingOnItsOutputShowsWhereItWaits) {
  TempDir dir;
  WriteFile(dir.Path("in.raw"), std::string(4096, 'x'));
  const std::string fifo = dir.Path("out.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  TermOptions options;
  options.argv = {NORMIFY_PATH, dir.Path("in.raw"), fifo};
  options.send_when = "NORMIFY v1.0";
  options.send_bytes = "\x03";
  options.timeout_seconds = 10;
  TermResult r = RunInTerminal(options);
  ExpectEndedByCtrlC(r);
  EXPECT_GE(RowWith(r, "NORMIFY v1.0"), 0) << r.Screen();
  ExpectModesRestored(r);
}

// A terminal that takes nothing (Ctrl-S) holds up neither the work nor a
// Ctrl-C: the run completes, or ends by the Ctrl-C, and the frames the
// terminal could not take are given up at the end.
TEST(ConsoleTerminal, AStalledTerminalHoldsUpNeitherTheWorkNorACtrlC) {
  struct {
    const char* name;
    long long bytes;
    const char* keys;
    bool completes;
  } cases[] = {
      {"Ctrl-S", 512LL << 20, "\x13", true},
      {"Ctrl-S, then Ctrl-C", 64LL << 30, "\x13\x03", false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    TermOptions options = LongNormify(dir, c.bytes);
    options.send_when = "Analyzing";
    options.send_bytes = c.keys;
    TermResult r = RunInTerminal(options);
    EXPECT_FALSE(r.timed_out) << c.name << r.Screen();
    if (c.completes) {
      EXPECT_TRUE(r.exited) << c.name << r.Screen();
      EXPECT_EQ(r.exit_status, 0) << c.name << r.Screen();
    } else {
      ExpectEndedByCtrlC(r, c.name);
    }
    ExpectModesRestored(r);
  }
}

// A terminal held by Ctrl-S until after the run has ended: the run ends all
// the same, and once Ctrl-Q lets the terminal go on, its last frame comes,
// with the result line, and the shell's prompt after it on a line of its own.
TEST(ConsoleTerminal, AStallThatOutlastsTheRunStillShowsItsEnd) {
  TempDir dir;
  WriteFile(dir.Path("levels.smp"), std::string(64 << 20, '\x20'));
  {
    TermOptions pack;
    pack.argv = {VUP_PATH, dir.Path("levels.smp"), dir.Path("levels.vup")};
    PlainResult packed = RunWithoutTerminal(pack);
    ASSERT_TRUE(packed.exited && packed.exit_status == 0) << packed.stdout_text;
  }
  const std::string zeros = dir.Path("zeros.raw");
  const int fd = open(zeros.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 256LL << 20), 0);
  close(fd);
  struct {
    const char* name;
    std::string command;
    const char* shows;
    const char* last_line;  // a pattern
  } cases[] = {
      {"normify", std::string(NORMIFY_PATH) + " zeros.raw /dev/null", "Analyzing",
       R"(Fixing : 268435456 = %100\.----> 268435456)"},
      {"vup", std::string(VUP_PATH) + " levels.smp out.vup", "Analyzing",
       R"(67108864 -> \d+ bytes .*)"},
      {"unvup", std::string(UNVUP_PATH) + " levels.vup out.smp", "loaded/saved",
       R"(loaded/saved : .*67108864)"},
  };
  for (const auto& c : cases) {
    std::remove(dir.Path("ended").c_str());
    TermOptions options;
    options.argv = {"/bin/bash", "-c", c.command + "; touch ended; printf 'PROMPT$ '"};
    options.cwd = dir.path();
    options.send_when = c.shows;
    options.send_bytes = "\x13";
    options.then_when_file = dir.Path("ended");
    options.then_bytes = "\x11";
    TermResult r = RunInTerminal(options);
    ASSERT_TRUE(r.exited) << c.name << r.Screen() << r.stderr_text;
    EXPECT_EQ(r.exit_status, 0) << c.name << r.Screen() << r.stderr_text;
    const int prompt = RowWith(r, "PROMPT$");
    ASSERT_GE(prompt, 1) << c.name << r.Screen();
    EXPECT_EQ(r.rows[static_cast<std::size_t>(prompt)], "PROMPT$") << c.name << r.Screen();
    EXPECT_TRUE(
        std::regex_match(r.rows[static_cast<std::size_t>(prompt - 1)], std::regex(c.last_line)))
        << c.name << "\n"
        << r.Screen();
    ExpectModesRestored(r);
  }
}

// A window smaller than a progress line: the run's lines are cut at its
// width instead of wrapping, so a progress text redrawn in place scrolls
// nothing; the terminal scrolls only for the run's own line ends.
TEST(ConsoleTerminal, ATinyWindowScrollsOnlyForTheRunsLines) {
  struct {
    int rows, cols;
  } cases[] = {{3, 10}, {2, 30}};
  for (const auto& c : cases) {
    const std::string label = std::to_string(c.cols) + "x" + std::to_string(c.rows);
    TempDir dir;
    TermOptions options = LongNormify(dir, 1LL << 30);
    options.rows = c.rows;
    options.cols = c.cols;
    options.timeout_seconds = 60;
    TermResult r = RunInTerminal(options);
    ASSERT_TRUE(r.exited) << label << r.Screen() << r.stderr_text;
    EXPECT_EQ(r.exit_status, 0) << label << r.Screen() << r.stderr_text;
    // The banner's four lines, the pass-1 line, an empty line, the range,
    // the pass-2 line: eight line ends at most.
    EXPECT_LE(r.scrollback.size(), 8u) << label;
    std::vector<std::string> all = r.scrollback;
    all.insert(all.end(), r.rows.begin(), r.rows.end());
    while (!all.empty() && all.back().empty()) all.pop_back();
    ASSERT_FALSE(all.empty()) << label;
    EXPECT_EQ(all.back(), std::string("Fixing : 1073741824 = %100----> 1073741824")
                              .substr(0, static_cast<std::size_t>(c.cols)))
        << label << "\n"
        << r.Screen();
  }
}

// Ctrl-Z while the start waits for a late answer: the answer is waited for
// before the stop, so it never reaches the shell that reads the terminal
// meanwhile.
TEST(ConsoleTerminal, ALateAnswerDoesNotReachTheShellAcrossAStop) {
  // Answers within the run's own late window, and past it: two seconds after
  // the question, as over a slow link.
  for (double delay : {0.8, 2.0}) {
    TempDir dir;
    TermOptions options =
        Under({STOP_CONTINUE_PATH, "--read-stopped", dir.Path("keys"), "--wait", dir.Path("modes")},
              Driver({"text:x"}));
    options.answer_delay_seconds = delay;
    options.send_after_seconds = 0.2;
    options.send_bytes = "\x1a";
    options.stdout_path = dir.Path("out");
    TermResult r = RunInTerminal(options);
    ASSERT_TRUE(r.exited) << delay << r.Screen() << r.stderr_text;
    EXPECT_EQ(r.exit_status, 0) << delay << r.Screen() << r.stderr_text;
    EXPECT_EQ(ReadFile(dir.Path("keys")), "") << delay;
    ExpectModesRestored(r);
  }
}

// A storm of resizes (a window dragged) is drawn once, when it settles: the
// run's rows stand again below the old ones, not once per resize. One more
// copy is allowed, should the machine stall the storm past its settling.
TEST(ConsoleTerminal, AStormOfResizesIsDrawnOnceWhenItSettles) {
  TermOptions options = Driver(
      {"text:start of the run", "line", "text:Count : ", "count:60,20", "line", "text:done"});
  options.prefill = Lines(5);
  options.resize_when = "Count :";
  options.resize_rows = 20;
  options.resize_cols = 60;
  options.resize_count = 11;
  options.resize_interval_seconds = 0.03;
  TermResult r = RunInTerminal(options);
  ASSERT_TRUE(r.exited) << r.Screen() << r.stderr_text;
  int copies = 0;
  for (const auto& row : r.scrollback) copies += CountOf(row, "start of the run");
  copies += CountOf(r.Screen(), "start of the run");
  EXPECT_GE(copies, 2) << r.Screen();
  EXPECT_LE(copies, 3) << r.Screen();
  const int done = RowWith(r, "done");
  ASSERT_GE(done, 1) << r.Screen();
  EXPECT_EQ(r.rows[static_cast<std::size_t>(done - 1)], "Count :     60") << r.Screen();
}

}  // namespace
