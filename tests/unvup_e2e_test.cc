// UNVUP end to end: the program on a pseudo-terminal read by libvterm (and
// once without a terminal), with its files, its screen and its exit status.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/fault_plan.h"
#include "tests/term_harness.h"
#include "lib/vup/writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kProgressRow = 4;  // 0-based: empty line, two banner lines, empty line
const std::string kLabel = "loaded/saved : ";

const Bytes kExampleFile = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0xFA, 0xFB, 0xFC, 0xFD,
                            0xFE, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x20, 0xAB, 0x14, 0x07};

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The example header followed by `count` copies of `code_byte`.
std::string ExampleWith(std::size_t count, std::uint8_t code_byte) {
  std::string file(kExampleFile.begin(), kExampleFile.begin() + 17);
  return file + std::string(count, static_cast<char>(code_byte));
}

// UNVUP's calls on regular files, by what they are: the header's three reads
// (delta table, ignored bytes, first sample), then one read per block of
// codes; the write of the first sample, one per full output chunk, then the
// rest; the close of the input, then that of the output.
Fault ReadOfTheIgnoredBytes() { return {Fault::kRead, 2}; }
Fault ReadOfBlock(long k) { return {Fault::kRead, 3 + k}; }
Fault WriteOfTheFirstSample() { return {Fault::kWrite, 1}; }
Fault WriteOfTheRest(long chunks_before) { return {Fault::kWrite, 2 + chunks_before}; }
Fault CloseOfTheOutput() { return {Fault::kClose, 2}; }

TermOptions Unvup(std::vector<std::string> args) {
  TermOptions options;
  options.argv.push_back(UNVUP_PATH);
  for (auto& a : args) options.argv.push_back(a);
  return options;
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

void ExpectBanner(const TermResult& r) {
  ASSERT_GE(r.rows.size(), 5u) << r.Screen();
  EXPECT_EQ(r.rows[0], "");
  EXPECT_EQ(r.rows[1], "UNVUP v1.0 sample file UNVUPper (c) ORVALE tools");
  EXPECT_LE(r.rows[1].size(), 79u);
  EXPECT_EQ(r.rows[2], "           - for use with ORVALE v1.0");
  EXPECT_EQ(r.rows[3], "");
}

TEST(UnvupEndToEnd, ExampleFileProgressLine) {
  TempDir dir;
  WriteFile(dir.Path("in.vup"), Text(kExampleFile));
  TermResult r = RunInTerminal(Unvup({dir.Path("in.vup"), dir.Path("out.smp")}));
  ASSERT_TRUE(r.exited) << r.Screen() << r.stderr_text;
  EXPECT_EQ(r.exit_status, 0);
  ExpectBanner(r);
  const std::string& line = r.rows[kProgressRow];
  EXPECT_EQ(line.substr(0, 15), kLabel);
  EXPECT_EQ(line.substr(15, 6), "    20");
  EXPECT_EQ(line.substr(21, 3), " / ");
  EXPECT_EQ(line.substr(24), "5");
  // Ended behind the counters, the line is ended for the shell's prompt.
  EXPECT_EQ(r.cursor_row, kProgressRow + 2);
  EXPECT_EQ(r.cursor_col, 1);
  EXPECT_EQ(ReadFile(dir.Path("out.smp")), Text({0x03, 0x3E, 0x38, 0x39, 0x18}));
}

TEST(UnvupEndToEnd, WithoutTerminalTheScreenGoesToStandardOutput) {
  TempDir dir;
  WriteFile(dir.Path("in.vup"), Text(kExampleFile));
  PlainResult r = RunWithoutTerminal(Unvup({dir.Path("in.vup"), dir.Path("out.smp")}));
  ASSERT_TRUE(r.exited) << r.stderr_text;
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_NE(r.stdout_text.find("\n           - for use with ORVALE v1.0\n\n"
                               "loaded/saved :     20 / 5\n"),
            std::string::npos)
      << r.stdout_text;
  EXPECT_EQ(ReadFile(dir.Path("out.smp")).size(), 5u);
}

const std::vector<std::string> kUsage = {
    "Syntax :  UNVUP <infile> <outfile>",
    "",
    "          <infile>  - VUPped file to be UNVUPped",
    "          <outfile> - output sample file",
    "",
    "Example: UNVUP EXAMPLE.VUP EXAMPLE.SMP",
};

TEST(UnvupEndToEnd, UsageAndArgumentCounts) {
  struct Case {
    std::vector<std::string> args;
    bool usage;
    int status;
  };
  const Case cases[] = {
      {{}, true, 0},           {{"?"}, true, 0},          {{"/?"}, true, 0},
      {{"--help"}, true, 0},   {{"-help"}, false, 2},     {{"--HELP"}, false, 2},
      {{"??"}, false, 2},      {{"-?"}, false, 2},        {{"/?x"}, false, 2},
      {{"a.vup"}, false, 2},   {{"a", "b", "c"}, false, 2}, {{"a", "b", "c", "d"}, false, 2},
  };
  for (const Case& c : cases) {
    std::string name = c.args.empty() ? "(none)" : c.args[0] + " +" +
                                                       std::to_string(c.args.size() - 1);
    TempDir dir;
    TermOptions options = Unvup(c.args);
    options.cwd = dir.path();
    TermResult r = RunInTerminal(options);
    ASSERT_TRUE(r.exited) << name << "\n" << r.Screen() << r.stderr_text;
    EXPECT_EQ(r.exit_status, c.status) << name;
    ExpectBanner(r);
    std::vector<std::string> expected = c.usage ? kUsage
                                                : std::vector<std::string>{
                                                      "Invalid number of parameters."};
    for (std::size_t i = 0; i < expected.size(); ++i)
      EXPECT_EQ(r.rows[kProgressRow + i], expected[i]) << name << "\n" << r.Screen();
    EXPECT_EQ(r.rows[kProgressRow + expected.size()], "") << name;
    EXPECT_EQ(r.cursor_row, kProgressRow + 1 + static_cast<int>(expected.size())) << name;
    EXPECT_EQ(r.cursor_col, 1) << name;
    EXPECT_EQ(r.Screen().find(kLabel), std::string::npos) << name;
    for (const std::string& a : c.args) EXPECT_FALSE(Exists(dir.Path(a))) << name << " " << a;
  }
}

// One failure per row: what the directory holds before the run, the two
// names, the harness options, and what must stand on the progress line.
struct FailureCase {
  std::string name;
  std::string input;       // the content of in.vup, when make_input
  bool make_input;
  std::string in_name;     // relative to the temporary directory
  std::string out_name;
  std::string message;     // right after "loaded/saved : "
  Fault fault;             // through the shim when set
  long long fsize_limit;
  bool output_created;
  std::size_t output_size;
};

TEST(UnvupEndToEnd, EachFailureHasItsMessageAndStatusOne) {
  const std::string example = Text(kExampleFile);
  // All-delta code bytes: 8192 of them decode to 16384 samples, so the
  // output buffer is written while the first block is decoded.
  const std::string full_block = ExampleWith(8192, 0x44);
  std::vector<FailureCase> cases = {
      {"MissingInput", "", false, "missing.vup", "out.smp", "Input file not found", {}, -1,
       false, 0},
      {"OutputInMissingDirectory", example, true, "in.vup", "nodir/out.smp",
       "Cannot create output file", {}, -1, false, 0},
      {"SameNameTwice", example, true, "in.vup", "in.vup",
       "Input and output are the same file.", {}, -1, false, 0},
      {"SameFileThroughLink", example, true, "in.vup", "link.vup",
       "Input and output are the same file.", {}, -1, false, 0},
      // A name the system refuses whole (longer than a name may be) is not cut.
      {"OutputNameTooLong", example, true, "in.vup", std::string(300, 'o'),
       "Cannot create output file", {}, -1, false, 0},
      {"DirectoryInput", "", false, ".", "out.smp", "Input file not found", {}, -1, false, 0},
      {"FifoInput", "", false, "fifo", "out.smp", "Input file not found", {}, -1, false, 0},
      {"DiskFull", example, true, "in.vup", "/dev/full", "Error writing output file", {},
       -1, false, 0},
      {"ShortWriteOfTheBuffer", full_block, true, "in.vup", "out.smp",
       "    17 / Error writing output file", {}, 1000, true, 1000},
      // The first block's 16384 levels leave before the second block is read.
      {"ReadFailsInTheSecondBlock", ExampleWith(8193, 0x44), true, "in.vup", "out.smp",
       "  8209 / Error reading input file", ReadOfBlock(2), -1, true, 16385},
      {"FirstSampleWriteFails", example, true, "in.vup", "out.smp",
       "Error writing output file", WriteOfTheFirstSample(), -1, true, 0},
      {"FinalWriteFails", example, true, "in.vup", "out.smp",
       "    20 / Error writing output file", WriteOfTheRest(0), -1, true, 1},
      {"HeaderReadFails", example, true, "in.vup", "out.smp", "Error reading input file",
       ReadOfTheIgnoredBytes(), -1, true, 0},
      {"CloseOfOutputFails", example, true, "in.vup", "out.smp",
       "    20 / 5Error closing output file", CloseOfTheOutput(), -1, true, 5},
  };
  for (std::size_t size = 0; size < 17; ++size)
    cases.push_back({"InputOf" + std::to_string(size) + "Bytes", example.substr(0, size), true,
                     "in.vup", "out.smp", "Error reading input file", {}, -1, true, 0});

  for (const FailureCase& c : cases) {
    TempDir dir;
    if (c.make_input) WriteFile(dir.Path("in.vup"), c.input);
    if (c.in_name == "fifo") {
      ASSERT_EQ(mkfifo(dir.Path("fifo").c_str(), 0600), 0);
    }
    if (c.out_name == "link.vup") {
      ASSERT_EQ(symlink("in.vup", dir.Path("link.vup").c_str()), 0);
    }
    std::string out = c.out_name[0] == '/' ? c.out_name : dir.Path(c.out_name);
    TermOptions options = Unvup({dir.Path(c.in_name), out});
    options.env = c.fault.Env();
    options.fsize_limit = c.fsize_limit;
    if (!c.fault.empty()) options.preload = FAULT_SHIM_PATH;
    options.timeout_seconds = 10;
    TermResult r = RunInTerminal(options);
    ASSERT_TRUE(r.exited) << c.name << "\n" << r.Screen() << r.stderr_text;
    EXPECT_EQ(r.exit_status, 1) << c.name;
    EXPECT_EQ(r.rows[kProgressRow], kLabel + c.message) << c.name << "\n" << r.Screen();
    EXPECT_EQ(r.cursor_row, kProgressRow + 2) << c.name;
    EXPECT_EQ(r.cursor_col, 1) << c.name;
    if (c.out_name[0] != '/' && c.out_name != "link.vup" && c.out_name != "in.vup") {
      EXPECT_EQ(Exists(out), c.output_created) << c.name;
      if (c.output_created) {
        EXPECT_EQ(ReadFile(out).size(), c.output_size) << c.name;
      }
    }
    if (c.make_input) {
      EXPECT_EQ(ReadFile(dir.Path("in.vup")), c.input) << c.name;
    }
  }
}

TEST(UnvupEndToEnd, WriteIntoAPipeWithoutReaderIsAFailedWrite) {
  // The reader lets unvup's open of the FIFO go ahead and leaves at once; two
  // million samples cannot fit into the pipe, so some write finds it gone,
  // whichever it is.
  TempDir dir;
  WriteFile(dir.Path("in.vup"), ExampleWith(1 << 20, 0x44));
  ReaderlessFifo pipe(dir.Path("pipe"));
  TermOptions options = Unvup({dir.Path("in.vup"), dir.Path("pipe")});
  options.timeout_seconds = 10;
  TermResult r = RunInTerminal(options);
  ASSERT_TRUE(r.exited) << "signal " << r.signal << "\n" << r.Screen() << r.stderr_text;
  EXPECT_EQ(r.exit_status, 1);
  const std::string& line = r.rows[kProgressRow];
  EXPECT_EQ(line.rfind(kLabel, 0), 0u) << r.Screen();
  EXPECT_TRUE(line.ends_with("Error writing output file")) << r.Screen();
  EXPECT_EQ(r.cursor_row, kProgressRow + 2);
}

// The loaded count is taken before each block: 17, then 17 + 8192 = 8209 for
// the second block, then the file size at the end. The written count is
// drawn after every 16384 buffered bytes and at the end.
TEST(UnvupEndToEnd, BlockAndBufferBoundaries) {
  struct Case {
    std::string name;
    std::string file;
    Fault fault;
    std::string line;   // the progress line after the label
    int status;
    std::string output;  // expected output file
  };
  // Code byte 0x51: an escape 1 with data 5, one sample 22 per byte.
  auto escapes = [](std::size_t count) {
    return std::string(1, '\x03') + std::string(count, '\x16');
  };
  std::string deltas = "\x03";  // the samples of 0x44 bytes: +1 per code from the value 2
  for (std::size_t i = 1; i <= 16384; ++i) deltas += static_cast<char>(((2 + i) & 0x3F) + 1);
  const Case cases[] = {
      {"HeaderOnly", ExampleWith(0, 0), {}, "    17 / 1", 0, "\x03"},
      {"OneFullBlock", ExampleWith(8192, 0x51), {}, "  8209 / 8193", 0, escapes(8192)},
      {"SecondBlockOfOneByte", ExampleWith(8193, 0x51), {}, "  8210 / 8194", 0,
       escapes(8193)},
      // The second block's read fails: the count drawn for it is 8209.
      {"SecondBlockIsCountedFrom8209", ExampleWith(8193, 0x51), ReadOfBlock(2),
       "  8209 / Error reading input file", 1, "\x03"},
      {"BufferFullAtTheEnd", ExampleWith(8192, 0x44), {}, "  8209 / 16385", 0, deltas},
      // The buffer was written while decoding (16385 bytes are in the file),
      // then the final write of one more byte fails after the last " / ".
      {"BufferWrittenBeforeTheEnd", ExampleWith(8192, 0x44) + "\x51", WriteOfTheRest(1),
       "  8210 / Error writing output file", 1, deltas},
      // Seven digits push " / " right; the written count still starts nine
      // columns after the field, on the blank behind "/".
      {"SevenDigitLoadedCount", ExampleWith(1000000 - 17, 0x51), {}, "1000000 /999984", 0,
       escapes(1000000 - 17)},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteFile(dir.Path("in.vup"), c.file);
    TermOptions options = Unvup({dir.Path("in.vup"), dir.Path("out.smp")});
    options.env = c.fault.Env();
    if (!c.fault.empty()) options.preload = FAULT_SHIM_PATH;
    TermResult r = RunInTerminal(options);
    ASSERT_TRUE(r.exited) << c.name << "\n" << r.Screen() << r.stderr_text;
    EXPECT_EQ(r.exit_status, c.status) << c.name;
    EXPECT_EQ(r.rows[kProgressRow], kLabel + c.line) << c.name << "\n" << r.Screen();
    EXPECT_TRUE(ReadFile(dir.Path("out.smp")) == c.output) << c.name;
  }
}

TEST(UnvupEndToEnd, ExistingOutputIsEmptiedAndReadOnlyInputConverts) {
  TempDir dir;
  WriteFile(dir.Path("in.vup"), Text(kExampleFile));
  WriteFile(dir.Path("out.smp"), std::string(100, 'x'));
  ASSERT_EQ(chmod(dir.Path("in.vup").c_str(), 0444), 0);
  // Immutable, where the file system allows: not even root may open it for
  // writing, so an input opened for writing would fail here.
  std::string chattr = "chattr +i '" + dir.Path("in.vup") + "' 2>/dev/null";
  bool immutable = std::system(chattr.c_str()) == 0;
  TermResult r = RunInTerminal(Unvup({dir.Path("in.vup"), dir.Path("out.smp")}));
  if (immutable) {
    std::string undo = "chattr -i '" + dir.Path("in.vup") + "'";
    EXPECT_EQ(std::system(undo.c_str()), 0);
  }
  ASSERT_TRUE(r.exited) << r.Screen() << r.stderr_text;
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.rows[kProgressRow], kLabel + "    20 / 5");
  EXPECT_EQ(ReadFile(dir.Path("out.smp")), Text({0x03, 0x3E, 0x38, 0x39, 0x18}));
}

TEST(UnvupEndToEnd, NamesAreUsedWhole) {
  TempDir dir;
  // Blanks inside, and longer than 79 characters.
  std::string in_name = "in put " + std::string(90, 'i') + ".vup";
  std::string out_name = "out " + std::string(200, 'o') + " .smp";
  WriteFile(dir.Path(in_name), Text(kExampleFile));
  TermResult r = RunInTerminal(Unvup({dir.Path(in_name), dir.Path(out_name)}));
  ASSERT_TRUE(r.exited) << r.Screen() << r.stderr_text;
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(ReadFile(dir.Path(out_name)).size(), 5u);
}

TEST(UnvupEndToEnd, QuestionMarkWithASecondArgumentIsAFilePair) {
  TempDir dir;
  TermOptions options = Unvup({"?", "out.smp"});
  options.cwd = dir.path();
  TermResult r = RunInTerminal(options);
  ASSERT_TRUE(r.exited) << r.Screen() << r.stderr_text;
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.rows[kProgressRow], kLabel + "Input file not found");
  EXPECT_FALSE(Exists(dir.Path("out.smp")));
}

}  // namespace
