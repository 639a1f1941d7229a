// SPDX-License-Identifier: MIT
// Outputs whole or absent, for each tool: a run that a Ctrl-C (SIGINT) or
// SIGTERM ends in the middle of its output leaves an earlier file of the
// output's name byte for byte, or no file where there was none, and no
// temporary; a completed run replaces the earlier file and keeps its mode.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/term_harness.h"
#include "tests/testlib/inputs.h"
#include "tests/testlib/leftovers.h"
#include "tests/testlib/processes.h"

namespace {

struct Tool {
  std::string name;
  std::string path;
  std::string input;  // written to in.dat
  // The read on a regular file that holds the run: in pass 2, once the
  // output has taken its first block.
  int held_read;
  std::string option = {};  // before the names, when not empty
};

std::vector<Tool> Tools() {
  return {
      // The first byte, three pass-1 blocks, then pass 2's second block.
      {"normify", NORMIFY_PATH, FullRange(20000), 6},
      // The header's three reads, then the second block of codes.
      {"unvup", UNVUP_PATH, ExampleVupWith(3 * 8192, 0x44), 5},
      // The first byte, three pass-1 reads of 64 KiB at most, then pass 2's
      // second.
      {"vup", VUP_PATH, RandomLevels(150000, 1, 3, '\x21'), 6},
      // The same reads, the table's trial writing the output in the second
      // three.
      {"vup at a tolerance", VUP_PATH, RandomLevels(150000, 1, 3, '\x21'), 6, "-t1"},
  };
}

// Waits until `path` exists, for 15 seconds at most.
bool WaitForFile(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline) {
    if (access(path.c_str(), F_OK) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST(WholeOutput, ASignalInTheMiddleLeavesTheEarlierOutputOrNone) {
  if (kProgramsUnderEmulator) GTEST_SKIP() << "finds the tool's process, which is the emulator's";
  struct Case {
    const char* name;
    int signal;
    bool earlier_output;
  };
  const Case cases[] = {
      {"Ctrl-C over an earlier output", SIGINT, true},
      {"Ctrl-C, no earlier output", SIGINT, false},
      {"SIGTERM over an earlier output", SIGTERM, true},
      {"SIGTERM, no earlier output", SIGTERM, false},
  };
  for (const Tool& tool : Tools()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(tool.name + ": " + c.name);
      TempDir dir;
      WriteFile(dir.Path("in.dat"), tool.input);
      if (c.earlier_output) WriteFile(dir.Path("out.dat"), "earlier output");
      TermOptions options;
      options.argv = {tool.path, "in.dat", "out.dat"};
      if (!tool.option.empty()) options.argv.insert(options.argv.begin() + 1, tool.option);
      options.cwd = dir.path();
      options.preload = FAULT_SHIM_PATH;
      const std::string mark = dir.Path("held");
      options.env = {{"FAULT_HOLD_READ_AT", std::to_string(tool.held_read)},
                     {"FAULT_HOLD_MARK", mark},
                     {"FAULT_HOLD_EINTR", "1"}};
      PlainResult r;
      std::thread run([&] { r = RunWithoutTerminal(options); });
      const bool held = WaitForFile(mark);
      EXPECT_TRUE(held) << "the run never reached its held read";
      // In the middle: the output is being written into its temporary.
      EXPECT_EQ(HiddenFiles(dir.path()).size(), 1u);
      const pid_t pid = FindProcess(tool.path, dir.path());
      EXPECT_GT(pid, 0);
      if (pid > 0) {
        EXPECT_EQ(kill(pid, c.signal), 0);
      }
      run.join();
      EXPECT_EQ(r.signal, c.signal) << r.stdout_text << r.stderr_text;
      if (c.earlier_output) {
        EXPECT_EQ(ReadFile(dir.Path("out.dat")), "earlier output");
      } else {
        EXPECT_FALSE(std::filesystem::exists(dir.Path("out.dat")));
      }
      EXPECT_EQ(HiddenFiles(dir.path()), std::vector<std::string>{});
    }
  }
}

// A completed run replaces the earlier file, whose mode bits the new one
// keeps, and leaves nothing else; a new output gets the mode of a new file.
TEST(WholeOutput, ACompletedRunReplacesTheEarlierOutputWithItsMode) {
  for (const Tool& tool : Tools()) {
    SCOPED_TRACE(tool.name);
    TempDir dir;
    WriteFile(dir.Path("in.dat"), tool.input);
    WriteFile(dir.Path("out.dat"), "earlier output");
    ASSERT_EQ(chmod(dir.Path("out.dat").c_str(), 0640), 0);
    TermOptions options;
    options.argv = {"/bin/sh", "-c",
                    R"(umask 022 && "$0" $1 in.dat out.dat && "$0" $1 in.dat new.dat)", tool.path,
                    tool.option};
    options.cwd = dir.path();
    const PlainResult r = RunWithoutTerminal(options);
    ASSERT_TRUE(r.exited) << r.stdout_text << r.stderr_text;
    EXPECT_EQ(r.exit_status, 0) << r.stdout_text;
    struct stat replaced, created;
    ASSERT_EQ(stat(dir.Path("out.dat").c_str(), &replaced), 0);
    ASSERT_EQ(stat(dir.Path("new.dat").c_str(), &created), 0);
    EXPECT_EQ(replaced.st_mode & 07777, 0640u);
    EXPECT_EQ(created.st_mode & 07777, 0644u);
    EXPECT_EQ(ReadFile(dir.Path("out.dat")), ReadFile(dir.Path("new.dat")));
    EXPECT_NE(ReadFile(dir.Path("out.dat")), "earlier output");
    EXPECT_EQ(HiddenFiles(dir.path()), std::vector<std::string>{});
  }
}

}  // namespace
