// SPDX-License-Identifier: MIT
// UNVUP end to end: the program on a pseudo-terminal read by libvterm (and
// once without a terminal), with its files, its screen and its exit status.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/vup/format.h"
#include "tests/term_harness.h"
#include "tests/testlib/failure_table.h"
#include "tests/testlib/inputs.h"
#include "tests/testlib/leftovers.h"
#include "tests/testlib/pause_at.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kProgressRow = 4;  // 0-based: empty line, two banner lines, empty line
const std::string kLabel = "loaded/saved : ";

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// What ExampleVup() expands to.
const std::string kExampleSamples = Text({0x03, 0x3E, 0x38, 0x39, 0x18});

// The first `count` samples of ExampleVupWith(n, 0x44): code 4 is step +1
// in the example's table, so each code byte adds two steps of +1 to the
// first sample, 3.
std::string Climb(std::size_t count) {
  std::string samples = "\x03";
  for (std::size_t i = 1; i < count; ++i) samples += static_cast<char>(((2 + i) & 0x3F) + 1);
  return samples;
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
  WriteFile(dir.Path("in.vup"), ExampleVup());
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
  EXPECT_EQ(ReadFile(dir.Path("out.smp")), kExampleSamples);
}

TEST(UnvupEndToEnd, WithoutTerminalTheScreenGoesToStandardOutput) {
  TempDir dir;
  WriteFile(dir.Path("in.vup"), ExampleVup());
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

const std::vector<std::string> kOptionLines = {
    "",
    "Options:",
    "      --listen=FILE   also FILE, the output's levels as a 16-bit WAV",
    "      --listen-rate=HZ  its rate (else 8000)",
    "  -d, --output-dir=DIR  each IN (one or more) into DIR, named with .smp",
    "  -q, --quiet         nothing drawn or printed but failures, on standard error",
    "  -h, --help          this text",
    "      --version       the program's name and version",
    "  IN and OUT may be -: standard input, standard output.",
};

TEST(UnvupEndToEnd, UsageAndArgumentCounts) {
  struct Case {
    std::vector<std::string> args;
    bool usage;
    int status;
    std::string refusal = {};  // the line naming a refused option, before the usage
    bool options = false;      // the usage text followed by the options
  };
  const Case cases[] = {
      {{}, true, 0},
      {{"?"}, true, 0},
      {{"/?"}, true, 0},
      {{"--help"}, true, 0, {}, true},
      {{"-h"}, true, 0, {}, true},
      {{"-help"}, true, 2, "Unknown option: -e."},
      {{"--HELP"}, true, 2, "Unknown option: --HELP."},
      {{"??"}, false, 2},
      {{"-?"}, true, 2, "Unknown option: -?."},
      {{"/?x"}, false, 2},
      {{"a.vup"}, false, 2},
      {{"a", "b", "c"}, false, 2},
      {{"a", "b", "c", "d"}, false, 2},
  };
  for (const Case& c : cases) {
    std::string name =
        c.args.empty() ? "(none)" : c.args[0] + " +" + std::to_string(c.args.size() - 1);
    TempDir dir;
    TermOptions options = Unvup(c.args);
    options.cwd = dir.path();
    TermResult r = RunInTerminal(options);
    ASSERT_TRUE(r.exited) << name << "\n" << r.Screen() << r.stderr_text;
    EXPECT_EQ(r.exit_status, c.status) << name;
    ExpectBanner(r);
    std::vector<std::string> expected =
        c.usage ? kUsage : std::vector<std::string>{"Invalid number of parameters."};
    if (!c.refusal.empty()) expected.insert(expected.begin(), c.refusal);
    if (c.options) expected.insert(expected.end(), kOptionLines.begin(), kOptionLines.end());
    for (std::size_t i = 0; i < expected.size(); ++i)
      EXPECT_EQ(r.rows[kProgressRow + i], expected[i]) << name << "\n" << r.Screen();
    EXPECT_EQ(r.rows[kProgressRow + expected.size()], "") << name;
    EXPECT_EQ(r.cursor_row, kProgressRow + 1 + static_cast<int>(expected.size())) << name;
    EXPECT_EQ(r.cursor_col, 1) << name;
    EXPECT_EQ(r.Screen().find(kLabel), std::string::npos) << name;
    for (const std::string& a : c.args) EXPECT_FALSE(Exists(dir.Path(a))) << name << " " << a;
  }
}

const FailureSuite kUnvup = {
    UNVUP_PATH,
    {"", "UNVUP v1.0 sample file UNVUPper (c) ORVALE tools",
     "           - for use with ORVALE v1.0", ""},
    "in.vup",
    ExampleVup(),
};

// Replaces the suite's in.vup.
std::function<void(const TempDir&)> Input(std::string bytes) {
  return [bytes](const TempDir& dir) { WriteFile(dir.Path("in.vup"), bytes); };
}

TEST(UnvupEndToEnd, EachFailureHasItsMessageAndStatusOne) {
  const std::string example = ExampleVup();
  // All-delta code bytes: 8192 of them decode to 16384 samples, so the
  // output buffer is written while the first block is decoded.
  const std::string full_block = ExampleVupWith(8192, 0x44);
  const std::string two_blocks = ExampleVupWith(8193, 0x44);
  // Two million samples cannot fit into a pipe, so some write finds it gone,
  // whichever it is.
  const std::string large = ExampleVupWith(1 << 20, 0x44);
  std::vector<FailureRow> rows = {
      {"MissingInput",
       {"missing.vup", "out.smp"},
       {},
       {},
       -1,
       {kLabel + "Input file not found"},
       {{"out.smp", std::nullopt}}},
      {"OutputInMissingDirectory",
       {"in.vup", "nodir/out.smp"},
       {},
       {},
       -1,
       {kLabel + "Cannot create output file"},
       {{"nodir", std::nullopt}, {"in.vup", example}}},
      {"SameNameTwice",
       {"in.vup", "in.vup"},
       {},
       {},
       -1,
       {kLabel + "Input and output are the same file."},
       {{"in.vup", example}}},
      {"SameFileThroughLink",
       {"in.vup", "link.vup"},
       [](const TempDir& dir) { ASSERT_EQ(symlink("in.vup", dir.Path("link.vup").c_str()), 0); },
       {},
       -1,
       {kLabel + "Input and output are the same file."},
       {{"in.vup", example}}},
      // A name the system refuses whole (longer than a name may be) is not cut.
      {"OutputNameTooLong",
       {"in.vup", std::string(300, 'o')},
       {},
       {},
       -1,
       {kLabel + "Cannot create output file"},
       {{"in.vup", example}}},
      {"DirectoryInput",
       {".", "out.smp"},
       {},
       {},
       -1,
       {kLabel + "Input file not found"},
       {{"out.smp", std::nullopt}}},
      {"FifoInput",
       {"fifo", "out.smp"},
       [](const TempDir& dir) { ASSERT_EQ(mkfifo(dir.Path("fifo").c_str(), 0600), 0); },
       {},
       -1,
       {kLabel + "Input file not found"},
       {{"out.smp", std::nullopt}}},
      {"DiskFull",
       {"in.vup", "/dev/full"},
       {},
       {},
       -1,
       {kLabel + "Error writing output file"},
       {{"in.vup", example}}},
      {"ShortWriteOfTheBuffer",
       {"in.vup", "out.smp"},
       Input(full_block),
       {},
       1000,
       {kLabel + "    17 / Error writing output file"},
       {{"out.smp", std::nullopt}, {"in.vup", full_block}}},
      // The first block's 16384 levels leave before the second block is read.
      {"ReadFailsInTheSecondBlock",
       {"in.vup", "out.smp"},
       Input(two_blocks),
       ReadOfBlock(2),
       -1,
       {kLabel + "  8209 / Error reading input file"},
       {{"out.smp", std::nullopt}, {"in.vup", two_blocks}}},
      {"FirstSampleWriteFails",
       {"in.vup", "out.smp"},
       {},
       WriteOfTheFirstSample(),
       -1,
       {kLabel + "Error writing output file"},
       {{"out.smp", std::nullopt}, {"in.vup", example}}},
      {"FinalWriteFails",
       {"in.vup", "out.smp"},
       [](const TempDir& dir) { WriteFile(dir.Path("out.smp"), "old content"); },
       WriteOfTheRest(0),
       -1,
       {kLabel + "    20 / Error writing output file"},
       {{"out.smp", "old content"}, {"in.vup", example}}},
      {"PipeWithoutReader",
       {"in.vup", "pipe"},
       Input(large),
       {},
       -1,
       {kLabel + kAnyText + "Error writing output file"},
       {},
       "pipe"},
      {"HeaderReadFails",
       {"in.vup", "out.smp"},
       {},
       ReadOfTheIgnoredBytes(),
       -1,
       {kLabel + "Error reading input file"},
       {{"out.smp", std::nullopt}, {"in.vup", example}}},
      {"CloseOfOutputFails",
       {"in.vup", "out.smp"},
       {},
       CloseOfTheOutput(),
       -1,
       {kLabel + "    20 / 5Error closing output file"},
       {{"out.smp", std::nullopt}, {"in.vup", example}}},
  };
  for (std::size_t size = 0; size < 17; ++size) {
    const std::string cut = example.substr(0, size);
    rows.push_back({"InputOf" + std::to_string(size) + "Bytes",
                    {"in.vup", "out.smp"},
                    Input(cut),
                    {},
                    -1,
                    {kLabel + "Error reading input file"},
                    {{"out.smp", std::nullopt}, {"in.vup", cut}}});
  }
  RunFailureTable(kUnvup, rows);
}

// The loaded count is taken before each block: 17, then 17 + 8192 = 8209 for
// the second block, then the file size at the end. The written count is
// drawn after every 16384 buffered bytes and at the end.
TEST(UnvupEndToEnd, BlockAndBufferBoundaries) {
  struct Case {
    std::string name;
    std::string file;
    Fault fault;
    std::string line;  // the progress line after the label
    int status;
    std::optional<std::string> output;  // expected output file, none after a failure
  };
  // Code byte 0x51: an escape 1 with data 5, one sample 22 per byte.
  auto escapes = [](std::size_t count) {
    return std::string(1, '\x03') + std::string(count, '\x16');
  };
  const std::string deltas = Climb(16385);
  const Case cases[] = {
      {"HeaderOnly", ExampleVupWith(0, 0), {}, "    17 / 1", 0, "\x03"},
      {"OneFullBlock", ExampleVupWith(8192, 0x51), {}, "  8209 / 8193", 0, escapes(8192)},
      {"SecondBlockOfOneByte", ExampleVupWith(8193, 0x51), {}, "  8210 / 8194", 0, escapes(8193)},
      // The second block's read fails: the count drawn for it is 8209.
      {"SecondBlockIsCountedFrom8209", ExampleVupWith(8193, 0x51), ReadOfBlock(2),
       "  8209 / Error reading input file", 1, std::nullopt},
      {"BufferFullAtTheEnd", ExampleVupWith(8192, 0x44), {}, "  8209 / 16385", 0, deltas},
      // The buffer was written while decoding (16385 bytes are in the file),
      // then the final write of one more byte fails after the last " / ".
      {"BufferWrittenBeforeTheEnd", ExampleVupWith(8192, 0x44) + "\x51", WriteOfTheRest(1),
       "  8210 / Error writing output file", 1, std::nullopt},
      // Seven digits push " / " right; the written count still starts nine
      // columns after the field, on the blank behind "/".
      {"SevenDigitLoadedCount",
       ExampleVupWith(1000000 - 17, 0x51),
       {},
       "1000000 /999984",
       0,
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
    if (c.output) {
      EXPECT_TRUE(ReadFile(dir.Path("out.smp")) == *c.output) << c.name;
    } else {
      EXPECT_FALSE(std::filesystem::exists(dir.Path("out.smp"))) << c.name;
    }
  }
}

TEST(UnvupEndToEnd, ExistingOutputIsEmptiedAndReadOnlyInputConverts) {
  TempDir dir;
  WriteFile(dir.Path("in.vup"), ExampleVup());
  WriteFile(dir.Path("out.smp"), std::string(100, 'x'));
  ASSERT_EQ(chmod(dir.Path("in.vup").c_str(), 0444), 0);
  // Immutable, where the file system allows: not even root may open it for
  // writing, so an input opened for writing would fail here.
  MakeImmutable(dir.Path("in.vup"));
  TermResult r = RunInTerminal(Unvup({dir.Path("in.vup"), dir.Path("out.smp")}));
  UndoImmutable();
  ASSERT_TRUE(r.exited) << r.Screen() << r.stderr_text;
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.rows[kProgressRow], kLabel + "    20 / 5");
  EXPECT_EQ(ReadFile(dir.Path("out.smp")), kExampleSamples);
}

TEST(UnvupEndToEnd, NamesAreUsedWhole) {
  TempDir dir;
  // Blanks inside, and longer than 79 characters.
  std::string in_name = "in put " + std::string(90, 'i') + ".vup";
  std::string out_name = "out " + std::string(200, 'o') + " .smp";
  WriteFile(dir.Path(in_name), ExampleVup());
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

namespace {

// The run is paused at the read of its second block of codes while the
// test cuts the input shorter: the next read comes up short. The input
// changed under the run, which is reported with the read's message and
// "changed while it was read" on standard error, and nothing of the half
// expanded output is left.
TEST(UnvupEndToEnd, AnInputCutDuringTheRunIsAChangedInput) {
  if (kProgramsUnderEmulator) GTEST_SKIP() << "the emulator makes calls of its own";
  TempDir dir;
  WriteFile(dir.Path("in.vup"), ExampleVupWith(3 * kInputBlockSize, 0x44));
  // Reads 1 to 3 take the header, 4 the first block, 5 the second.
  TermOptions options;
  options.argv = {UNVUP_PATH, "in.vup", "out.smp"};
  options.cwd = dir.path();
  bool held = false;
  const PlainResult r =
      PauseAt(dir.path(), "read", 5)
          .RunChanging(
              options,
              [&] { EXPECT_EQ(truncate(dir.Path("in.vup").c_str(), kInputBlockSize + 100), 0); },
              held);
  EXPECT_TRUE(held) << "the run never reached the read";
  ASSERT_TRUE(r.exited) << r.stdout_text << r.stderr_text;
  EXPECT_EQ(r.exit_status, 1) << r.stdout_text;
  EXPECT_NE(r.stdout_text.find("Error reading input file\n"), std::string::npos) << r.stdout_text;
  EXPECT_NE(r.stderr_text.find("in.vup: changed while it was read"), std::string::npos)
      << r.stderr_text;
  EXPECT_FALSE(Exists(dir.Path("out.smp")));
}

}  // namespace
