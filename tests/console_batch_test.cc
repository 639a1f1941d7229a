// SPDX-License-Identifier: MIT
// The tools as scripts and batches use them: many at once on one terminal, a
// shell loop stopped by Ctrl-C, --help through a pipe, the transcript's place
// when standard output is the output, and ending signals at random moments.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/term_harness.h"

namespace {

int CountOf(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1))
    ++n;
  return n;
}

TermOptions Shell(const std::string& script, const TempDir& dir) {
  TermOptions options;
  options.argv = {"/bin/bash", "-c", script};
  options.cwd = dir.path();
  return options;
}

// A sparse file of `bytes` zeros: read fast, never finished by a run that is
// stopped first.
void MakeSparse(const std::string& path, long long bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, bytes), 0);
  close(fd);
}

// `ls *.raw | xargs -P8`, three rounds: every run ends soon, every output is
// what a run alone makes, and the terminal's modes are those from before.
TEST(ConsoleBatch, EightRunsAtOnceShareOneTerminal) {
  TempDir dir;
  constexpr int kFiles = 16;
  constexpr std::size_t kBytes = 2 << 20;
  std::vector<std::string> expected;
  for (int i = 0; i < kFiles; ++i) {
    std::string samples(kBytes, '\0');
    for (std::size_t k = 0; k < kBytes; ++k) {
      samples[k] = static_cast<char>((k * (i + 3) + k / 977) % (40 + 13 * i));
    }
    const std::string name = dir.Path("s" + std::to_string(i) + ".raw");
    WriteFile(name, samples);
    TermOptions alone;
    alone.argv = {NORMIFY_PATH, name, name + ".alone"};
    PlainResult plain = RunWithoutTerminal(alone);
    ASSERT_TRUE(plain.exited && plain.exit_status == 0) << plain.stdout_text << plain.stderr_text;
    expected.push_back(ReadFile(name + ".alone"));
  }
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TermOptions options =
        Shell(std::string("ls *.raw | xargs -P8 -I{} ") + NORMIFY_PATH + " {} {}.smp", dir);
    options.timeout_seconds = 60;
    TermResult r = RunInTerminal(options);
    ASSERT_TRUE(r.exited) << r.Screen() << r.stderr_text;
    EXPECT_EQ(r.exit_status, 0) << r.Screen() << r.stderr_text;
    EXPECT_LT(r.seconds, 10.0);
    EXPECT_EQ(r.termios_after.c_lflag, r.termios_before.c_lflag);
    EXPECT_EQ(r.termios_after.c_iflag, r.termios_before.c_iflag);
    EXPECT_EQ(r.termios_after.c_oflag, r.termios_before.c_oflag);
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = dir.Path("s" + std::to_string(i) + ".raw.smp");
      EXPECT_TRUE(ReadFile(name) == expected[static_cast<std::size_t>(i)]) << name;
      std::filesystem::remove(name);
    }
  }
}

// Ctrl-C in a shell loop ends the run by SIGINT, so the shell leaves the loop:
// one run started, no other, and the shell itself ends by SIGINT (130).
TEST(ConsoleBatch, CtrlCStopsAShellLoop) {
  TempDir dir;
  for (const char* name : {"a.raw", "b.raw", "c.raw"}) MakeSparse(dir.Path(name), 8LL << 30);
  TermOptions options = Shell(std::string("for f in a b c; do ") + NORMIFY_PATH +
                                  " $f.raw $f.smp; done; echo the loop went on",
                              dir);
  options.send_when = "Analyzing";
  options.send_bytes = "\x03";
  TermResult r = RunInTerminal(options);
  EXPECT_FALSE(r.timed_out);
  EXPECT_TRUE(r.signal == SIGINT || (r.exited && r.exit_status == 128 + SIGINT))
      << r.exited << " " << r.exit_status << " " << r.signal << "\n"
      << r.Screen();
  EXPECT_EQ(CountOf(r.Screen(), "Analyzing"), 1) << r.Screen();
  EXPECT_EQ(CountOf(r.Screen(), "^C"), 1) << r.Screen();
  EXPECT_EQ(CountOf(r.Screen(), "the loop went on"), 0) << r.Screen();
  EXPECT_FALSE(std::filesystem::exists(dir.Path("b.smp")));
}

// --help goes to standard output, so that it can be piped even with a
// terminal present; the tool's status is 0.
TEST(ConsoleBatch, HelpGoesThroughAPipe) {
  struct {
    const char* tool;
    const char* word;
    const char* line;
  } cases[] = {
      {NORMIFY_PATH, "signed", "Syntax: NORMIFY <infile> <outfile> [signed]"},
      {UNVUP_PATH, "Syntax", "Syntax :  UNVUP <infile> <outfile>"},
      {VUP_PATH, "Syntax", "Syntax :  VUP [--tolerance N] <infile> <outfile>"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    TermOptions options = Shell(
        std::string(c.tool) + " --help | grep " + c.word + "; echo \"status ${PIPESTATUS[0]}\"",
        dir);
    TermResult r = RunInTerminal(options);
    ASSERT_TRUE(r.exited) << c.tool << r.Screen() << r.stderr_text;
    EXPECT_EQ(r.rows[0], c.line) << c.tool << "\n" << r.Screen();
    EXPECT_NE(r.Screen().find("status 0"), std::string::npos) << c.tool << "\n" << r.Screen();
  }
  // -h the same: the usage text, then the list of options.
  for (const auto& c : cases) {
    TempDir dir;
    TermOptions options = Shell(
        std::string(c.tool) + " -h | grep -e Syntax -e Options:; echo \"status ${PIPESTATUS[0]}\"",
        dir);
    TermResult r = RunInTerminal(options);
    ASSERT_TRUE(r.exited) << c.tool << r.Screen() << r.stderr_text;
    EXPECT_EQ(r.rows[0], c.line) << c.tool << "\n" << r.Screen();
    EXPECT_EQ(r.rows[1], "Options:") << c.tool << "\n" << r.Screen();
    EXPECT_NE(r.Screen().find("status 0"), std::string::npos) << c.tool << "\n" << r.Screen();
  }
}

// With /dev/stdout named as the output and standard output a file, a signal
// that comes while the packer still reads its input (held in its second read
// by the fault shim) writes the transcript to standard error, never into the
// file that becomes the output.
TEST(ConsoleBatch, TheTranscriptStaysOutOfStandardOutputNamedAsTheOutput) {
  TempDir dir;
  WriteFile(dir.Path("in.smp"), std::string(1 << 20, '\x20'));
  TermOptions options;
  options.argv = {"/bin/bash", "-c",
                  std::string("FAULT_HOLD_READ_AT=2 FAULT_HOLD_MARK=held LD_PRELOAD=") +
                      FAULT_SHIM_PATH + " ASAN_OPTIONS=verify_asan_link_order=0 " + VUP_PATH +
                      " in.smp /dev/stdout > out.vup & p=$!;"
                      " while [ ! -e held ]; do sleep 0.01; done; kill -TERM $p; wait $p"};
  options.cwd = dir.path();
  PlainResult r = RunWithoutTerminal(options);
  ASSERT_TRUE(r.exited) << r.stderr_text;
  EXPECT_EQ(r.exit_status, 128 + SIGTERM) << r.stderr_text;
  EXPECT_EQ(ReadFile(dir.Path("out.vup")), "");
  EXPECT_NE(r.stderr_text.find("VUP v1.0"), std::string::npos) << r.stderr_text;
}

// Ending signals at random moments while the memory screen scrolls many rows:
// the handler writes the transcript from fixed storage while the main line
// may be scrolling. The run ends by the signal with a transcript of whole
// rows in order, and nothing on standard error (no sanitizer report).
TEST(ConsoleBatch, EndingSignalsAtRandomMomentsWhileScrolling) {
  std::mt19937 random(20261221);
  std::uniform_int_distribution<int> micros(0, 20000);
  const char* kinds[] = {"real", "virtual", "prof"};
  const int signals[] = {SIGALRM, SIGVTALRM, SIGPROF};
  const std::regex kRow(R"(row (\d+))");
  for (int run = 0; run < 300; ++run) {
    const int kind = run % 3;
    const int after = micros(random);
    TermOptions options;
    options.argv = {CONSOLE_DRIVER_PATH,
                    std::string("timer:") + kinds[kind] + "," + std::to_string(after),
                    "scroll:1000000"};
    PlainResult r = RunWithoutTerminal(options);
    const std::string label = std::string(kinds[kind]) + " after " + std::to_string(after) + " us";
    ASSERT_FALSE(r.exited) << label << r.stderr_text;
    ASSERT_EQ(r.signal, signals[kind]) << label << r.stderr_text;
    ASSERT_EQ(r.stderr_text, "") << label;
    long long last = 0;
    std::size_t at = 0;
    for (std::size_t next; at < r.stdout_text.size(); at = next + 1) {
      next = r.stdout_text.find('\n', at);
      ASSERT_NE(next, std::string::npos) << label << ": a line without its end";
      const std::string line = r.stdout_text.substr(at, next - at);
      std::smatch m;
      // The row being written when the signal came may stand half written,
      // and the row being scrolled off may stand twice.
      if (next + 1 < r.stdout_text.size() && std::regex_match(line, m, kRow)) {
        const long long n = std::stoll(m[1]);
        ASSERT_GE(n, last) << label << ": " << line;
        last = n;
      }
    }
  }
}

// The lines of `text` without their line ends.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t next; at < text.size(); at = next + 1) {
    next = text.find('\n', at);
    if (next == std::string::npos) next = text.size();
    lines.push_back(text.substr(at, next - at));
  }
  return lines;
}

// How often `block` stands in `lines` as consecutive whole lines.
int TimesWhole(const std::vector<std::string>& lines, const std::vector<std::string>& block) {
  int times = 0;
  for (std::size_t at = 0; at + block.size() <= lines.size(); ++at) {
    bool whole = true;
    for (std::size_t k = 0; k < block.size() && whole; ++k) whole = lines[at + k] == block[k];
    if (whole) ++times;
  }
  return times;
}

// Runs of all three tools share one terminal: one draws a long run on it,
// the others, which find it taken, print their screens there as they end,
// four at a time. Every screen stands once and whole (none drawn over, cut
// or merged with another): the long run's rows are drawn again below each
// screen printed over them. The short runs start only once the long run has
// created its output, which it does before it draws its progress.
TEST(ConsoleBatch, EveryScreenStandsOnceAndWholeOnASharedTerminal) {
  TempDir dir;
  MakeSparse(dir.Path("long.raw"), 2LL << 30);
  std::vector<std::vector<std::string>> commands;
  for (int i = 0; i < 6; ++i) {
    std::string samples(3000 + 250 * i, '\0');
    for (std::size_t k = 0; k < samples.size(); ++k) {
      samples[k] = static_cast<char>((k * (i + 5)) % (50 + 30 * i));
    }
    const std::string n = std::to_string(i);
    WriteFile(dir.Path("s" + n + ".raw"), samples);
    commands.push_back({NORMIFY_PATH, "s" + n + ".raw", "s" + n + ".smp", "signed"});
    commands.push_back({VUP_PATH, "s" + n + ".smp", "s" + n + ".vup"});
    commands.push_back({UNVUP_PATH, "s" + n + ".vup", "s" + n + ".back"});
  }
  // The screens as each run draws them alone, and the inputs of the next
  // tool made.
  std::vector<std::vector<std::string>> screens;
  std::string jobs;
  for (const auto& command : commands) {
    TermOptions alone;
    alone.argv = command;
    alone.cwd = dir.path();
    PlainResult plain = RunWithoutTerminal(alone);
    ASSERT_TRUE(plain.exited && plain.exit_status == 0) << command[0] << plain.stdout_text;
    std::vector<std::string> lines = LinesOf(plain.stdout_text);
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    screens.push_back(lines);
    // In the batch each run writes an output of its own, so that no run
    // changes another's input.
    std::string job;
    for (const auto& word : command) job += (&word == &command[2] ? "b" + word : word) + " ";
    jobs += job + "\n";
  }
  WriteFile(dir.Path("jobs"), jobs);
  TermOptions options =
      Shell(std::string("(while [ ! -e long.smp ]; do sleep 0.01; done; xargs -P4 -I{} sh -c {} "
                        "< jobs) & ") +
                NORMIFY_PATH + " long.raw long.smp; wait",
            dir);
  options.rows = 40;
  options.timeout_seconds = 60;
  TermResult r = RunInTerminal(options);
  ASSERT_TRUE(r.exited) << r.Screen() << r.stderr_text;
  EXPECT_EQ(r.exit_status, 0) << r.Screen() << r.stderr_text;
  std::vector<std::string> all = r.scrollback;
  all.insert(all.end(), r.rows.begin(), r.rows.end());
  std::string text;
  for (const auto& line : all) text += line + "\n";
  for (std::size_t i = 0; i < screens.size(); ++i) {
    EXPECT_EQ(TimesWhole(all, screens[i]), 1) << commands[i][0] << " " << commands[i][1] << "\n"
                                              << text;
  }
  EXPECT_EQ(CountOf(text, "NORMIFY v1.0"), 7) << text;
  EXPECT_EQ(CountOf(text, "Fixing : 2147483648 = %100----> 2147483648"), 1) << text;
  EXPECT_EQ(r.termios_after.c_lflag, r.termios_before.c_lflag);
}

}  // namespace
