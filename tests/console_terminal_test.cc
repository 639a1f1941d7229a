// The console in a real terminal emulator (libvterm on a pseudo-terminal) and
// without any terminal, driven by console_driver.
#include <termios.h>

#include <csignal>
#include <cstdio>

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
  for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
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
  TermOptions options =
      Driver({"text:ab", "text:\n", "text:cd", "move:0,1", "move:81,1", "text:e", "move:78,3",
              "text:fghij", "line", "move:1,1", "text:Z"});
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

TEST(ConsoleTerminal, CtrlCWritesCaretCAndALineEndAndEndsWith255) {
  TermOptions options = Driver({"text:ready", "loop"});
  options.send_when = "ready";
  options.send_bytes = "\x03";
  TermResult r = RunInTerminal(options);
  ASSERT_TRUE(r.exited) << r.Screen() << r.stderr_text;
  EXPECT_EQ(r.exit_status, 255);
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

TEST(ConsoleTerminal, ATerminalThatNeverAnswersGetsTheMemoryScreenInTime) {
  TempDir dir;
  TermOptions options = Driver({"text:hello", "line", "int:7,3"});
  options.answer_position = false;
  options.stdout_path = dir.path() + "/out";
  TermResult r = RunInTerminal(options);
  ASSERT_TRUE(r.exited) << r.Screen() << r.stderr_text;
  EXPECT_FALSE(r.timed_out);
  EXPECT_LT(r.seconds, 3.0);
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
  PlainResult r = RunWithoutTerminal(Driver({
      "int:17,6", "text:|", "int:1234567,6", "text:|", "int:-42,6", "text:|", "int:0,0",
      "text:|", "int:255,0", "text:|", "int:-2147483648,0", "text:|", "int:-9223372036854775808,0",
      "line",                                                                   //
      "fixed:25/2", "text:|", "fixed:1/8", "text:|", "fixed:-1/1000", "text:|", "fixed:9996/1000",
      "line",                                                                   //
      "sci:63/68", "text:|", "sci:-63/254", "line",                             //
      "text:" + std::string(80, '='), "line", "where",                          //
      "move:0,5", "move:81,5", "move:5,0", "move:5,26", "text:*", "move:3,9", "text:!", "where"}));
  ASSERT_TRUE(r.exited) << r.stderr_text;
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.stdout_text,
            "    17|1234567|   -42|0|255|-2147483648|-9223372036854775808\n"
            "12.50|0.13|-0.00|10.00\n"
            " 9.2647058823E-01|-2.4803149606E-01\n" +
                std::string(80, '=') + "\n"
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
}

}  // namespace

namespace {

// Ctrl-Z and going on again: while the program is stopped the terminal has its
// own modes back; once it runs again, the program's modes apply again.
TEST(ConsoleTerminal, StopAndContinueSwapTheModes) {
  TempDir dir;
  TermOptions options;
  options.argv = {STOP_CONTINUE_PATH, dir.Path("modes"), CONSOLE_DRIVER_PATH, "text:ready", "loop"};
  options.send_when = "ready";
  options.send_bytes = "\x1a";
  TermResult r = RunInTerminal(options);
  ASSERT_TRUE(r.exited) << r.Screen() << r.stderr_text;
  EXPECT_EQ(r.exit_status, 255) << r.Screen() << r.stderr_text;
  unsigned long stopped = 0, running = 0;
  ASSERT_EQ(std::sscanf(ReadFile(dir.Path("modes")).c_str(), "stopped %lx running %lx", &stopped,
                        &running),
            2);
  const unsigned long kRunModes = ECHO | ICANON | ECHOCTL;
  EXPECT_EQ(stopped & kRunModes, r.termios_before.c_lflag & kRunModes);
  EXPECT_EQ(running & kRunModes, 0u);
  EXPECT_EQ(CountOf(r.Screen(), "^C"), 1) << r.Screen();
  ExpectModesRestored(r);
}

}  // namespace
