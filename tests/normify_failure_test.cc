// SPDX-License-Identifier: MIT
// NORMIFY end to end on every reported failure: the message at its place on
// the screen, exit status 1, and what the files hold afterwards.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/term_harness.h"
#include "tests/testlib/failure_table.h"
#include "tests/testlib/inputs.h"
#include "tests/testlib/leftovers.h"
#include "tests/testlib/pause_at.h"

namespace {

constexpr std::size_t kInputSize = 20000;  // blocks of 8192, 8192 and 3616 in pass 2

std::string Input() { return FullRange(kInputSize); }

// NORMIFY's calls on regular files with this input, by what they are: the
// read of the first byte, the reads of pass 1's blocks (8192, 8192, 3615
// bytes), those of pass 2's (8192, 8192, 3616); one write per block of pass
// 2; the close of the input, then that of the output.
constexpr long kPass1Blocks = 3;
Fault ReadOfTheFirstByte() { return {Fault::kRead, 1}; }
Fault ReadOfPass1Block(long k) { return {Fault::kRead, 1 + k}; }
Fault ReadOfPass2Block(long k) { return {Fault::kRead, 1 + kPass1Blocks + k}; }
Fault WriteOfBlock(long k) { return {Fault::kWrite, k}; }
Fault CloseOfTheInput() { return {Fault::kClose, 1}; }
Fault CloseOfTheOutput() { return {Fault::kClose, 2}; }

const std::string kPass1Done = "Analyzing : 100.00% done,      0 bytes to go.";
const std::string kRangeLine = "0-255 => *  2.4609375000E-01";

const FailureSuite kNormify = {
    NORMIFY_PATH,
    {"", "NORMIFY v1.0 sound sample amplitude fix (c) ORVALE tools",
     "         - for use with ORVALE v1.0", ""},
    "in.raw",
    Input(),
};

void Same(const TempDir&) {}

std::vector<FailureRow> Rows() {
  const std::string input = Input();
  auto old_output = [](const TempDir& dir) { WriteFile(dir.Path("out.smp"), "old content"); };
  // A megabyte cannot fit into the pipe, so some write finds it gone.
  auto megabyte = [](const TempDir& dir) { WriteFile(dir.Path("in.raw"), FullRange(1 << 20)); };
  return {
      {"missing input",
       {"missing.raw", "out.smp"},
       old_output,
       {},
       -1,
       {"Input sample file not found."},
       {{"out.smp", "old content"}}},
      {"directory as input",
       {"dir", "out.smp"},
       [](const TempDir& dir) { ASSERT_EQ(mkdir(dir.Path("dir").c_str(), 0755), 0); },
       {},
       -1,
       {"Input sample file not found."},
       {{"out.smp", std::nullopt}}},
      {"FIFO as input",
       {"fifo", "out.smp"},
       [](const TempDir& dir) { ASSERT_EQ(mkfifo(dir.Path("fifo").c_str(), 0644), 0); },
       {},
       -1,
       {"Input sample file not found."},
       {{"out.smp", std::nullopt}}},
      {"output in a missing directory",
       {"in.raw", "nodir/out.smp"},
       Same,
       {},
       -1,
       {"Cannot open output file"},
       {{"in.raw", input}, {"nodir", std::nullopt}}},
      {"same name twice",
       {"in.raw", "in.raw"},
       Same,
       {},
       -1,
       {"Input and output are the same file."},
       {{"in.raw", input}}},
      {"same file by another path",
       {"in.raw", "./in.raw"},
       Same,
       {},
       -1,
       {"Input and output are the same file."},
       {{"in.raw", input}}},
      {"same file through a hard link",
       {"in.raw", "link.raw"},
       [](const TempDir& dir) {
         ASSERT_EQ(link(dir.Path("in.raw").c_str(), dir.Path("link.raw").c_str()), 0);
       },
       {},
       -1,
       {"Input and output are the same file."},
       {{"in.raw", input}}},
      {"same file through a symlink",
       {"sym.raw", "in.raw"},
       [](const TempDir& dir) { ASSERT_EQ(symlink("in.raw", dir.Path("sym.raw").c_str()), 0); },
       {},
       -1,
       {"Input and output are the same file."},
       {{"in.raw", input}}},
      // Not even root may open an immutable file for writing; the check comes
      // first. Where chattr +i cannot be done, the row is the plain same name
      // twice.
      {"immutable input named twice",
       {"in.raw", "in.raw"},
       [](const TempDir& dir) { MakeImmutable(dir.Path("in.raw")); },
       {},
       -1,
       {"Input and output are the same file."},
       {{"in.raw", input}}},
      {"empty input",
       {"empty.raw", "out.smp"},
       [old_output](const TempDir& dir) {
         WriteFile(dir.Path("empty.raw"), "");
         old_output(dir);
       },
       {},
       -1,
       {"Error reading sample file"},
       {{"out.smp", "old content"}}},
      {"read failure of the first byte",
       {"in.raw", "out.smp"},
       old_output,
       ReadOfTheFirstByte(),
       -1,
       {"Error reading sample file"},
       {{"out.smp", "old content"}, {"in.raw", input}}},
      {"read failure in pass 1",
       {"in.raw", "out.smp"},
       old_output,
       ReadOfPass1Block(2),
       -1,
       {"Error reading sample file", ""},
       {{"out.smp", "old content"}, {"in.raw", input}}},
      {"read failure in pass 2",
       {"in.raw", "out.smp"},
       old_output,
       ReadOfPass2Block(2),
       -1,
       {kPass1Done, "", kRangeLine, "Fixing :   8192 = %40.96Error reading sample file."},
       {{"out.smp", "old content"}}},
      {"disk full",
       {"in.raw", "/dev/full"},
       Same,
       {},
       -1,
       {kPass1Done, "", kRangeLine, "Fixing :      0 = %0.00Error writing fixed file."},
       {}},
      {"short write",
       {"in.raw", "out.smp"},
       Same,
       {},
       10000,
       {kPass1Done, "", kRangeLine, "Fixing :   8192 = %40.96Error writing fixed file."},
       {{"out.smp", std::nullopt}}},
      {"failed write",
       {"in.raw", "out.smp"},
       Same,
       WriteOfBlock(2),
       -1,
       {kPass1Done, "", kRangeLine, "Fixing :   8192 = %40.96Error writing fixed file."},
       {{"out.smp", std::nullopt}}},
      {"pipe without reader",
       {"in.raw", "pipe"},
       megabyte,
       {},
       -1,
       {kPass1Done, "", kRangeLine, "Fixing : " + kAnyText + "Error writing fixed file."},
       {},
       "pipe"},
      {"input close fails",
       {"in.raw", "out.smp"},
       Same,
       CloseOfTheInput(),
       -1,
       {kPass1Done, "", kRangeLine, "Fixing :  20000 = %100.00 ---->  20000",
        "Error closing fixed file."},
       {{"out.smp", std::nullopt}}},
      {"output close fails",
       {"in.raw", "out.smp"},
       old_output,
       CloseOfTheOutput(),
       -1,
       {kPass1Done, "", kRangeLine, "Fixing :  20000 = %100.00 ---->  20000",
        "Error closing fixed file."},
       {{"out.smp", "old content"}}},
  };
}

TEST(NormifyFailure, MessageStatusAndFiles) { RunFailureTable(kNormify, Rows()); }

// The run is paused at one of its calls while the test changes the input's
// size. At the one lseek, the seek that starts pass 2, the input
// shrunk or grown since pass 1 no longer has the range found, and pass 2
// fails before it reads a block. At a read in the middle of a pass (or the
// first byte's), an input cut shorter makes a later read come up short: a
// changed input too, reported with the pass's message and "changed while it
// was read" on standard error, not as a failed read. No output is left.
TEST(NormifyFailure, InputChangedUnderTheRun) {
  if (kProgramsUnderEmulator) GTEST_SKIP() << "the emulator makes calls of its own";
  struct Row {
    std::string name;
    std::string call;  // paused on its entry the `when`th time
    int when;
    off_t new_size;
    std::string screen;  // found in standard output
  };
  const std::string pass2_failed = "\n" + kPass1Done + "\n\n" + kRangeLine +
                                   "\nFixing :      0 = %0.00Error reading sample file.\n";
  const Row rows[] = {
      {"truncated before pass 2", "lseek", 1, 10000, pass2_failed},
      {"extended before pass 2", "lseek", 1, 20100, pass2_failed},
      {"emptied before the first byte", "read", 1, 0, "\nError reading sample file\n"},
      {"cut during pass 1", "read", 2, 10000, "\nError reading sample file\n"},
      {"cut during pass 2", "read", 6, 10000,
       "\nFixing :   8192 = %40.96Error reading sample file.\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    WriteFile(dir.Path("in.raw"), Input());
    TermOptions options;
    options.argv = {NORMIFY_PATH, "in.raw", "out.smp"};
    options.cwd = dir.path();
    bool held = false;
    const PlainResult r =
        PauseAt(dir.path(), row.call, row.when)
            .RunChanging(
                options, [&] { EXPECT_EQ(truncate(dir.Path("in.raw").c_str(), row.new_size), 0); },
                held);
    EXPECT_TRUE(held) << "the run never reached the call";
    ASSERT_TRUE(r.exited) << r.stdout_text << r.stderr_text;
    EXPECT_EQ(r.exit_status, 1) << r.stdout_text;
    EXPECT_NE(r.stdout_text.find(row.screen), std::string::npos) << r.stdout_text;
    EXPECT_NE(r.stderr_text.find("in.raw: changed while it was read"), std::string::npos)
        << r.stderr_text;
    EXPECT_FALSE(std::filesystem::exists(dir.Path("out.smp")));
    EXPECT_EQ(HiddenFiles(dir.path()), std::vector<std::string>{});
  }
}

}  // namespace
