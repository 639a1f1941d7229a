// SPDX-License-Identifier: MIT
// The tools held by their output: a FIFO whose reader has it open but never
// reads, so that the pipe fills and every tool waits in a write. While it
// waits a tool shows how far it got; a Ctrl-C then ends it by SIGINT, the
// "^C" behind its counts and the terminal's modes put back.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/term_harness.h"
#include "tests/testlib/inputs.h"

namespace {

// Inputs whose outputs are many times what a pipe holds.
constexpr std::size_t kInputSize = 4 << 20;

struct Case {
  std::string name;
  std::vector<std::string> argv;  // the program and its options, before the two names
  std::string input;
  std::string counts_text;  // drawn only with the pass's counts: Ctrl-C once it shows
  std::string progress;     // the progress line at the end, a regular expression
};

std::vector<Case> Cases() {
  const std::string levels = RandomLevels(kInputSize, 7, 3, '\x80');
  // The written count, of one sample at least, and the "^C" right behind it.
  const std::string kPacking = R"(^Packing : +\d+ / +[1-9]\d*\^C$)";
  return {
      {"normify",
       {NORMIFY_PATH},
       FullRange(kInputSize),
       "---->",
       R"(^Fixing : +\d+ = %\d+\.\d\d +----> +[1-9]\d*\^C$)"},
      {"unvup",
       {UNVUP_PATH},
       ExampleVupWith(kInputSize, 0x16),
       " / ",
       R"(^loaded/saved : +\d+ / [1-9]\d*\^C$)"},
      {"vup", {VUP_PATH}, levels, " / ", kPacking},
      {"vup -t1", {VUP_PATH, "-t1"}, levels, " / ", kPacking},
      {"vup -t2", {VUP_PATH, "-t2"}, levels, " / ", kPacking},
  };
}

// The output FIFO's reader, open from before the run to after it, never
// reading; opened without waiting, so that a run that never opens the FIFO
// holds nothing up.
class SilentReader {
 public:
  explicit SilentReader(const std::string& fifo) : fd_(open(fifo.c_str(), O_RDONLY | O_NONBLOCK)) {}
  ~SilentReader() {
    if (fd_ >= 0) {
      EXPECT_EQ(close(fd_), 0);
    }
  }
  SilentReader(const SilentReader&) = delete;
  SilentReader& operator=(const SilentReader&) = delete;
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

int RowWith(const TermResult& r, const std::string& text) {
  for (std::size_t i = 0; i < r.rows.size(); ++i) {
    if (r.rows[i].find(text) != std::string::npos) return static_cast<int>(i);
  }
  return -1;
}

// One case's run and what it leaves; a failed assertion ends this case only.
void RunCase(const Case& c) {
  TempDir dir;
  WriteFile(dir.Path("in"), c.input);
  const std::string fifo = dir.Path("out.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const SilentReader reader(fifo);
  ASSERT_TRUE(reader.ok());
  TermOptions options;
  options.argv = c.argv;
  options.argv.push_back(dir.Path("in"));
  options.argv.push_back(fifo);
  // Some pass's counts show while the tool runs; these are the last pass's,
  // whose writes fill the pipe and wait.
  options.send_when = c.counts_text;
  options.send_bytes = "\x03";
  options.timeout_seconds = 20;
  const TermResult r = RunInTerminal(options);
  EXPECT_FALSE(r.timed_out) << r.Screen();
  EXPECT_FALSE(r.exited) << r.exit_status << "\n" << r.Screen() << r.stderr_text;
  EXPECT_EQ(r.signal, SIGINT) << r.Screen() << r.stderr_text;
  const int row = RowWith(r, "^C");
  ASSERT_GE(row, 0) << r.Screen();
  EXPECT_TRUE(std::regex_search(r.rows[static_cast<std::size_t>(row)], std::regex(c.progress)))
      << r.Screen();
  EXPECT_EQ(r.cursor_row, row + 2);
  EXPECT_EQ(r.cursor_col, 1);
  EXPECT_EQ(r.termios_after.c_lflag, r.termios_before.c_lflag);
  EXPECT_EQ(r.termios_after.c_iflag, r.termios_before.c_iflag);
  EXPECT_EQ(r.termios_after.c_oflag, r.termios_before.c_oflag);
}

TEST(BlockedOutput, CtrlCEndsAToolWaitingOnItsOutputWithItsCountsShown) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    RunCase(c);
  }
}

}  // namespace
