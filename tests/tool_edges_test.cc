// SPDX-License-Identifier: MIT
// The three tools where they meet the system, end to end with no terminal: where
// the transcript goes when standard output is the output, closed standard
// descriptors, a file-size limit with SIGXFSZ at its default, and whole runs
// through interrupted and short transfers. Outputs are checked byte for byte.
// The tools run under /bin/sh, which sets up the descriptors and limits as a
// user's shell would.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "programs/tool/version.h"
#include "tests/term_harness.h"
#include "tests/testlib/fault_plan.h"
#include "tests/testlib/inputs.h"
#include "tests/testlib/leftovers.h"
#include "tests/testlib/packed_image.h"
#include "tests/testlib/processes.h"
#include "tests/testlib/vup_image.h"
#include "tests/testlib/vup_writer.h"

namespace {

constexpr std::size_t kLimitBytes = 10240;  // ulimit -f 20, in 512-byte blocks

struct Tool {
  std::string name;
  std::string path;
  std::string input;   // written to in.dat
  std::string output;  // what the run writes
  std::string banner;  // the transcript's first banner line
  std::string write_error;
};

std::vector<Tool> Tools() {
  // NORMIFY: bytes over the full range.
  const std::string raw = FullRange(200000);
  const std::string levels = LevelsOfFullRange(raw);
  // UNVUP: random codes, more than one output chunk of 16384 bytes and more
  // than a pipe holds.
  std::mt19937 random(5);
  std::vector<std::uint8_t> vup = VupHeader(kSmallSteps, 2);
  for (int i = 0; i < 80000; ++i) vup.push_back(static_cast<std::uint8_t>(random()));
  const std::vector<std::uint8_t> samples = *DecodeVupImage(vup.data(), vup.size());
  // VUP: NORMIFY's levels, packed exactly; more codes than a pipe holds.
  const std::vector<std::uint8_t> packed =
      vup::PackImage(std::vector<std::uint8_t>(levels.begin(), levels.end()), 0)->file;
  return {
      {"normify", NORMIFY_PATH, raw, levels,
       "NORMIFY v1.0 sound sample amplitude fix (c) ORVALE tools", "Error writing fixed file."},
      {"unvup", UNVUP_PATH, std::string(vup.begin(), vup.end()),
       std::string(samples.begin(), samples.end()),
       "UNVUP v1.0 sample file UNVUPper (c) ORVALE tools", "Error writing output file"},
      {"vup", VUP_PATH, levels, std::string(packed.begin(), packed.end()),
       "VUP v1.0 sample file packer (c) ORVALE tools", "Error writing output file"},
  };
}

TermOptions InShell(const Tool& tool, const TempDir& dir, const std::string& script) {
  TermOptions options;
  options.argv = {"/bin/sh", "-c", script, tool.path};  // "$0" in the script
  options.cwd = dir.path();
  options.timeout_seconds = 20;
  return options;
}

enum class Where { kOutFile, kStdout, kStderr, kNowhere };

// Each row: a shell command line, where the samples must land and where the
// transcript must go.
struct Row {
  std::string name;
  std::string script;
  Where samples;
  Where transcript;
};

const Row kRows[] = {
    {"standard output is the output file", R"(exec "$0" in.dat /dev/stdout > out.dat)",
     Where::kOutFile, Where::kStderr},
    {"standard output is the output pipe", R"(exec "$0" in.dat /dev/stdout)", Where::kStdout,
     Where::kStderr},
    {"standard error is the output too", R"(exec "$0" in.dat /dev/stdout > out.dat 2>&1)",
     Where::kOutFile, Where::kNowhere},
    {"/dev/null is no file of its own", R"(exec "$0" in.dat /dev/null > /dev/null)",
     Where::kNowhere, Where::kNowhere},
    // Without care the input gets descriptor 0 and the output 1, the
    // transcript's descriptor (see also the SIGTERM test below).
    {"closed standard descriptors", R"(exec "$0" in.dat out.dat <&- >&- 2>&-)", Where::kOutFile,
     Where::kNowhere},
};

TEST(ToolEdges, TheTranscriptNeverGoesIntoTheOutput) {
  for (const Tool& tool : Tools()) {
    for (const Row& row : kRows) {
      SCOPED_TRACE(tool.name + ": " + row.name);
      TempDir dir;
      WriteFile(dir.Path("in.dat"), tool.input);
      PlainResult r = RunWithoutTerminal(InShell(tool, dir, row.script));
      ASSERT_TRUE(r.exited) << r.stdout_text << r.stderr_text;
      EXPECT_EQ(r.exit_status, 0) << r.stdout_text << r.stderr_text;
      if (row.samples == Where::kOutFile) {
        EXPECT_TRUE(ReadFile(dir.Path("out.dat")) == tool.output) << "out.dat differs";
      }
      if (row.samples == Where::kStdout) {
        EXPECT_TRUE(r.stdout_text == tool.output) << "standard output differs";
      } else if (row.transcript != Where::kStdout) {
        EXPECT_EQ(r.stdout_text, "");
      }
      if (row.transcript == Where::kStderr) {
        EXPECT_EQ(r.stderr_text.find("\n" + tool.banner + "\n"), 0u) << r.stderr_text;
      } else {
        EXPECT_EQ(r.stderr_text, "");
      }
    }
  }
}

// Standard output appended to the input: a run refused as the same file and a
// completed run both leave the input as it was, the transcript on standard
// error (after the refusal's own line there).
TEST(ToolEdges, TheTranscriptNeverGoesIntoTheInput) {
  const std::pair<std::string, int> scripts[] = {
      {R"(exec "$0" in.dat /dev/stdout >> in.dat)", 1},
      {R"(exec "$0" in.dat out.dat >> in.dat)", 0},
  };
  for (const Tool& tool : Tools()) {
    for (const auto& [script, status] : scripts) {
      SCOPED_TRACE(tool.name + ": " + script);
      TempDir dir;
      WriteFile(dir.Path("in.dat"), tool.input);
      PlainResult r = RunWithoutTerminal(InShell(tool, dir, script));
      ASSERT_TRUE(r.exited) << r.stderr_text;
      EXPECT_EQ(r.exit_status, status) << r.stderr_text;
      EXPECT_TRUE(ReadFile(dir.Path("in.dat")) == tool.input) << "in.dat changed";
      // After the line that names a refused output, the transcript.
      const std::string refusal = tool.name + ": /dev/stdout: input and output are the same file\n";
      EXPECT_EQ(r.stderr_text.find("\n" + tool.banner + "\n"), status == 0 ? 0u : refusal.size())
          << r.stderr_text;
      if (status != 0) {
        EXPECT_TRUE(r.stderr_text.starts_with(refusal)) << r.stderr_text;
      }
    }
  }
}

// A shell that leaves SIGXFSZ at its default, as a login shell does: the
// write past the limit is a failed write with its message and status 1, and
// no output is left, nor any piece of one.
TEST(ToolEdges, AFileSizeLimitIsAFailedWrite) {
  ASSERT_NE(signal(SIGXFSZ, SIG_DFL), SIG_ERR);  // the default for the child too
  for (const Tool& tool : Tools()) {
    SCOPED_TRACE(tool.name);
    ASSERT_GT(tool.output.size(), kLimitBytes);
    TempDir dir;
    WriteFile(dir.Path("in.dat"), tool.input);
    PlainResult r =
        RunWithoutTerminal(InShell(tool, dir, R"(ulimit -f 20 && exec "$0" in.dat out.dat)"));
    ASSERT_TRUE(r.exited) << "signal " << r.signal << "\n" << r.stdout_text;
    EXPECT_EQ(r.exit_status, 1) << r.stdout_text;
    EXPECT_NE(r.stdout_text.find(tool.write_error + "\n"), std::string::npos) << r.stdout_text;
    EXPECT_FALSE(std::filesystem::exists(dir.Path("out.dat")));
    EXPECT_EQ(HiddenFiles(dir.path()), std::vector<std::string>{});
  }
}

// Every read and write interrupted once, or cut short, or both: the file
// layer's retries make the run the same as a plain one, transcript included.
TEST(ToolEdges, RetriesLeaveTheRunUnchanged) {
  for (const Tool& tool : Tools()) {
    TempDir dir;
    WriteFile(dir.Path("in.dat"), tool.input);
    TermOptions options = InShell(tool, dir, R"(exec "$0" in.dat out.dat)");
    const PlainResult plain = RunWithoutTerminal(options);
    ASSERT_TRUE(plain.exited && plain.exit_status == 0) << plain.stdout_text;
    ASSERT_TRUE(ReadFile(dir.Path("out.dat")) == tool.output);
    for (const auto& mode : kRetryModes) {
      SCOPED_TRACE(tool.name + " " + mode.front().first + (mode.size() > 1 ? " and more" : ""));
      WriteFile(dir.Path("out.dat"), "");
      options.env = mode;
      options.preload = FAULT_SHIM_PATH;
      PlainResult r = RunWithoutTerminal(options);
      ASSERT_TRUE(r.exited) << r.stdout_text << r.stderr_text;
      EXPECT_EQ(r.exit_status, 0) << r.stdout_text;
      EXPECT_EQ(r.stdout_text, plain.stdout_text);
      EXPECT_TRUE(ReadFile(dir.Path("out.dat")) == tool.output) << "out.dat differs";
    }
  }
}

// Sleeping (blocked), as /proc/PID/stat says.
bool Blocked(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
}

// With descriptors 0 and 1 closed, an output that took descriptor 1 would
// receive the transcript that a signal's handler writes to standard output.
// The output is a FIFO the test drains only once the tool is blocked in it
// and has been sent SIGTERM: it holds samples and nothing else.
TEST(ToolEdges, ClosedDescriptorsKeepTheTranscriptOutOfAnOpenOutput) {
  if (kProgramsUnderEmulator) GTEST_SKIP() << "finds the tool's process, which is the emulator's";
  for (const Tool& tool : Tools()) {
    SCOPED_TRACE(tool.name);
    TempDir dir;
    WriteFile(dir.Path("in.dat"), tool.input);
    ASSERT_EQ(mkfifo(dir.Path("fifo").c_str(), 0600), 0);
    PlainResult r;
    std::thread run(
        [&] { r = RunWithoutTerminal(InShell(tool, dir, R"(exec "$0" in.dat fifo <&- >&-)")); });
    const int fifo = open(dir.Path("fifo").c_str(), O_RDONLY);  // waits for the tool
    ASSERT_GE(fifo, 0);
    pid_t pid = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline && !(pid != 0 && Blocked(pid))) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (pid == 0) pid = FindProcess(tool.path, dir.path());
    }
    ASSERT_NE(pid, 0);
    EXPECT_EQ(kill(pid, SIGTERM), 0);
    std::string content;
    char buffer[65536];
    for (ssize_t n; (n = read(fifo, buffer, sizeof buffer)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      ASSERT_GT(n, 0);
      content.append(buffer, static_cast<std::size_t>(n));
    }
    close(fifo);
    run.join();
    EXPECT_EQ(r.signal, SIGTERM);
    EXPECT_GT(content.size(), 0u);
    EXPECT_TRUE(content == tool.output.substr(0, content.size()))
        << "the FIFO holds more than samples: "
        << content.substr(content.size() > 200 ? content.size() - 200 : 0);
  }
}

// --version alone is the tool's name and the version on one line of standard
// output, and nothing else: no banner, no transcript. A line that cannot be
// written is a failure.
TEST(ToolEdges, VersionAloneIsOneLine) {
  const std::string version(tool::kProjectVersion);
  ASSERT_FALSE(version.empty());
  struct VersionRow {
    std::string script;
    int status;
    bool printed;  // the line on standard output, or a message on standard error
  };
  const VersionRow rows[] = {
      {R"(exec "$0" --version)", 0, true},
      {R"(exec "$0" --version > /dev/full)", 1, false},
      {R"(exec "$0" --version >&-)", 1, false},
  };
  for (const Tool& tool : Tools()) {
    for (const VersionRow& row : rows) {
      SCOPED_TRACE(tool.name + ": " + row.script);
      TempDir dir;
      PlainResult r = RunWithoutTerminal(InShell(tool, dir, row.script));
      ASSERT_TRUE(r.exited) << r.stdout_text << r.stderr_text;
      EXPECT_EQ(r.exit_status, row.status);
      if (row.printed) {
        EXPECT_EQ(r.stdout_text, tool.name + " " + version + "\n");
        EXPECT_EQ(r.stderr_text, "");
      } else {
        EXPECT_EQ(r.stdout_text, "");
        EXPECT_EQ(r.stderr_text, tool.name + ": cannot write the version to standard output\n");
      }
    }
  }
}

}  // namespace
