// NORMIFY end to end on every reported failure: the message at its place on
// the screen, exit status 1, and what the files hold afterwards.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/term_harness.h"

namespace {

constexpr std::size_t kInputSize = 20000;  // blocks of 8192, 8192 and 3616 in pass 2

// Bytes that cover 0 to 255 after the first one; with the full range the
// level of b is floor((126 b + 256) / 512) + 1.
std::string Input() {
  std::string bytes(kInputSize, '\0');
  for (std::size_t i = 0; i < kInputSize; ++i) bytes[i] = static_cast<char>((i * 97 + 3) % 256);
  return bytes;
}

std::string Levels(std::size_t count) {
  const std::string input = Input();
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    const int b = static_cast<unsigned char>(input[i]);
    out += static_cast<char>((126 * b + 256) / 512 + 1);
  }
  return out;
}

const std::string kPass1Done = "Analyzing : 100.00% done,      0 bytes to go.";
const std::string kRangeLine = "0-255 => *  2.4609375000E-01";

struct Case {
  std::string name;
  std::vector<std::string> args;
  std::function<void(const TempDir&)> setup;  // after in.raw (Input()) is written
  std::vector<std::pair<std::string, std::string>> env;  // with the fault shim when set
  long long fsize_limit = -1;
  std::vector<std::string> rows;  // from the row below the banner's empty line on
  std::map<std::string, std::optional<std::string>> files;  // nullopt: must not exist
};

void Same(const TempDir&) {}

std::vector<Case> Cases() {
  const std::string input = Input();
  auto old_output = [](const TempDir& dir) { WriteFile(dir.Path("out.smp"), "old content"); };
  return {
      {"missing input", {"missing.raw", "out.smp"}, old_output, {}, -1,
       {"Input sample file not found."}, {{"out.smp", "old content"}}},
      {"directory as input", {"dir", "out.smp"},
       [](const TempDir& dir) { ASSERT_EQ(mkdir(dir.Path("dir").c_str(), 0755), 0); }, {}, -1,
       {"Input sample file not found."}, {{"out.smp", std::nullopt}}},
      {"FIFO as input", {"fifo", "out.smp"},
       [](const TempDir& dir) { ASSERT_EQ(mkfifo(dir.Path("fifo").c_str(), 0644), 0); }, {}, -1,
       {"Input sample file not found."}, {{"out.smp", std::nullopt}}},
      {"output in a missing directory", {"in.raw", "nodir/out.smp"}, Same, {}, -1,
       {"Cannot open output file"}, {{"in.raw", input}, {"nodir", std::nullopt}}},
      {"same name twice", {"in.raw", "in.raw"}, Same, {}, -1,
       {"Input and output are the same file."}, {{"in.raw", input}}},
      {"same file by another path", {"in.raw", "./in.raw"}, Same, {}, -1,
       {"Input and output are the same file."}, {{"in.raw", input}}},
      {"same file through a hard link", {"in.raw", "link.raw"},
       [](const TempDir& dir) {
         ASSERT_EQ(link(dir.Path("in.raw").c_str(), dir.Path("link.raw").c_str()), 0);
       },
       {}, -1, {"Input and output are the same file."}, {{"in.raw", input}}},
      {"same file through a symlink", {"sym.raw", "in.raw"},
       [](const TempDir& dir) { ASSERT_EQ(symlink("in.raw", dir.Path("sym.raw").c_str()), 0); },
       {}, -1, {"Input and output are the same file."}, {{"in.raw", input}}},
      {"empty input", {"empty.raw", "out.smp"},
       [old_output](const TempDir& dir) {
         WriteFile(dir.Path("empty.raw"), "");
         old_output(dir);
       },
       {}, -1, {"Error reading sample file"}, {{"out.smp", ""}}},
      // Reads: 1 the first byte, 2 to 4 the blocks of pass 1, 5 to 7 those of pass 2.
      {"read failure in pass 1", {"in.raw", "out.smp"}, old_output, {{"FAULT_READ_AT", "3"}}, -1,
       {"Error reading sample file", ""}, {{"out.smp", ""}, {"in.raw", input}}},
      {"read failure in pass 2", {"in.raw", "out.smp"}, Same, {{"FAULT_READ_AT", "6"}}, -1,
       {kPass1Done, "", kRangeLine, "Fixing :   8192 = %40.96Error reading sample file."},
       {{"out.smp", Levels(8192)}}},
      {"disk full", {"in.raw", "/dev/full"}, Same, {}, -1,
       {kPass1Done, "", kRangeLine, "Fixing :      0 = %0.00Error writing fixed file."}, {}},
      {"short write", {"in.raw", "out.smp"}, Same, {}, 10000,
       {kPass1Done, "", kRangeLine, "Fixing :   8192 = %40.96Error writing fixed file."},
       {{"out.smp", Levels(10000)}}},
      {"failed write", {"in.raw", "out.smp"}, Same, {{"FAULT_WRITE_AT", "2"}}, -1,
       {kPass1Done, "", kRangeLine, "Fixing :   8192 = %40.96Error writing fixed file."},
       {{"out.smp", Levels(8192)}}},
      {"input close fails", {"in.raw", "out.smp"}, Same, {{"FAULT_CLOSE_AT", "1"}}, -1,
       {kPass1Done, "", kRangeLine, "Fixing :  20000 = %100.00 ---->  20000",
        "Error closing fixed file."},
       {{"out.smp", Levels(kInputSize)}}},
      {"output close fails", {"in.raw", "out.smp"}, Same, {{"FAULT_CLOSE_AT", "2"}}, -1,
       {kPass1Done, "", kRangeLine, "Fixing :  20000 = %100.00 ---->  20000",
        "Error closing fixed file."},
       {{"out.smp", Levels(kInputSize)}}},
  };
}

TEST(NormifyFailure, MessageStatusAndFiles) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir.Path("in.raw"), Input());
    c.setup(dir);
    TermOptions options;
    options.argv = {NORMIFY_PATH};
    options.argv.insert(options.argv.end(), c.args.begin(), c.args.end());
    options.cwd = dir.path();
    options.env = c.env;
    if (!c.env.empty()) options.preload = FAULT_SHIM_PATH;
    options.fsize_limit = c.fsize_limit;
    options.timeout_seconds = 10;
    TermResult r = RunInTerminal(options);
    ASSERT_TRUE(r.exited) << r.Screen() << r.stderr_text;
    EXPECT_EQ(r.exit_status, 1) << r.Screen();
    std::vector<std::string> want = {
        "",
        "NORMIFY v1.0 sound sample amplitude fix (c) ORVALE tools",
        "         - for use with ORVALE v1.0",
        "",
    };
    want.insert(want.end(), c.rows.begin(), c.rows.end());
    // Every message ends its line; the cursor stands below the last row.
    const int cursor_row = static_cast<int>(want.size()) + 1;
    want.resize(25);
    EXPECT_EQ(r.rows, want) << r.Screen();
    EXPECT_EQ(r.cursor_row, cursor_row);
    EXPECT_EQ(r.cursor_col, 1);
    for (const auto& [name, content] : c.files) {
      if (!content) {
        EXPECT_FALSE(std::filesystem::exists(dir.Path(name))) << name;
      } else {
        EXPECT_EQ(ReadFile(dir.Path(name)), *content) << name;
      }
    }
  }
}

TEST(NormifyFailure, WriteIntoAPipeWithoutReader) {
  // The reader opens the FIFO, which lets normify's open go ahead, and leaves
  // at once; a megabyte cannot fit into the pipe, so some write finds it gone.
  TempDir dir;
  std::string input(1 << 20, '\0');
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>(i);
  WriteFile(dir.Path("in.raw"), input);
  ReaderlessFifo pipe(dir.Path("pipe"));
  TermOptions options;
  options.argv = {NORMIFY_PATH, "in.raw", "pipe"};
  options.cwd = dir.path();
  options.timeout_seconds = 10;
  TermResult r = RunInTerminal(options);
  ASSERT_TRUE(r.exited) << "signal " << r.signal << "\n" << r.Screen() << r.stderr_text;
  EXPECT_EQ(r.exit_status, 1) << r.Screen();
  EXPECT_EQ(r.rows[7].rfind("Fixing : ", 0), 0u) << r.Screen();
  EXPECT_NE(r.rows[7].find("Error writing fixed file."), std::string::npos) << r.Screen();
  EXPECT_EQ(r.cursor_row, 9);
}

}  // namespace
