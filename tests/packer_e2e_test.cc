// SPDX-License-Identifier: MIT
// VUP end to end: the packer on a pseudo-terminal read by libvterm (and
// without a terminal), its files checked through UNVUP and the VUP decoder,
// its screen, its messages and its exit status.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/term_harness.h"
#include "tests/testlib/failure_table.h"
#include "tests/testlib/inputs.h"
#include "tests/testlib/leftovers.h"
#include "tests/testlib/level_signals.h"
#include "tests/testlib/packed_image.h"
#include "tests/testlib/pause_at.h"
#include "tests/testlib/vup_image.h"

namespace {

constexpr int kFirstRow = 4;  // 0-based: empty line, two banner lines, empty line
const std::string kPass1Done = "Analyzing : 100.00% done,      0 bytes to go.";

TermOptions Vup(std::vector<std::string> args) {
  TermOptions options;
  options.argv.push_back(VUP_PATH);
  for (auto& a : args) options.argv.push_back(a);
  return options;
}

std::string EveryStepWrapping() {
  std::string b(1, '\x40');
  for (int s = 0; s < 64; ++s)
    for (int l = 0; l < 64; ++l) {
      b.push_back(static_cast<char>(l + 1));
      b.push_back(static_cast<char>((l + s) % 64 + 1));
    }
  return b;
}

const std::vector<std::string> kBanner = {
    "",
    "VUP v1.0 sample file packer (c) ORVALE tools",
    "             - for use with ORVALE v1.0",
    "",
};

void ExpectBanner(const TermResult& r) {
  ASSERT_GE(r.rows.size(), kBanner.size()) << r.Screen();
  EXPECT_EQ(std::vector<std::string>(r.rows.begin(), r.rows.begin() + 4), kBanner);
}

// Packed by the program, expanded by the program UNVUP and by the decoder:
// both give the input back at tolerance 0, and within N levels otherwise.
TEST(PackerEndToEnd, RoundTripThroughUnvup) {
  struct Case {
    std::string name;
    std::string input;
    int tolerance;
  };
  const std::string speech = RandomLevels(20000, 1, 3, '\x21');
  const std::string wide = RandomLevels(3 * 8192 + 5, 2, 40, '\xC8');
  const std::vector<Case> cases = {
      {"OneByte", "\x07", 0},
      {"OneByteZero", std::string(1, '\0'), 2},
      {"TwoBytes", "\xFF\x40", 0},
      {"EveryStepWrapping", EveryStepWrapping(), 0},
      {"EveryStepWrappingWithin1", EveryStepWrapping(), 1},
      {"OddCodes", "\x0A\x0B\x0D\x10\x14\x19\x1F\x26\x2E\x37\x01\x0C\x18\x25\x33\x02\x12\x23", 0},
      {"EvenCodes", "\x0A\x0B\x0D\x10\x14\x19\x1F\x26\x2E\x37\x01\x0C\x18\x25\x33\x02\x12", 0},
      {"BlockPlusOne", RandomLevels(8193, 3, 2, '\x05'), 0},
      {"SpeechLike", speech, 0},
      {"SpeechLikeWithin2", speech, 2},
      {"WideAcrossBlocks", wide, 0},
      {"WideAcrossBlocksWithin4", wide, 4},
  };
  int with_error = 0;  // cases whose RMS figure is not 0.00
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir.Path("in.smp"), c.input);
    TermOptions options =
        Vup({"--tolerance", std::to_string(c.tolerance), dir.Path("in.smp"), dir.Path("out.vup")});
    PlainResult packed = RunWithoutTerminal(options);
    ASSERT_TRUE(packed.exited) << packed.stdout_text << packed.stderr_text;
    ASSERT_EQ(packed.exit_status, 0) << packed.stdout_text;
    TermOptions unvup;
    unvup.argv = {UNVUP_PATH, dir.Path("out.vup"), dir.Path("back.smp")};
    PlainResult expanded = RunWithoutTerminal(unvup);
    ASSERT_TRUE(expanded.exited && expanded.exit_status == 0) << expanded.stdout_text;

    const std::string file = ReadFile(dir.Path("out.vup"));
    const std::string back = ReadFile(dir.Path("back.smp"));
    auto decoded = DecodeVupImage(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), back);
    ASSERT_EQ(back.size(), c.input.size());
    EXPECT_EQ(back[0], c.input[0]);
    int largest = 0;
    for (std::size_t i = 1; i < back.size(); ++i)
      largest = std::max(largest, std::abs(static_cast<unsigned char>(back[i]) -
                                           static_cast<unsigned char>(c.input[i])));
    EXPECT_LE(largest, c.tolerance);
    EXPECT_EQ(file.substr(12, 4), std::string("VUP") + static_cast<char>(c.tolerance));
    // The summary's figures, from the decoded samples: the RMS over all of
    // them, the first (always exact) included, in hundredths.
    double squared = 0;
    for (std::size_t i = 1; i < back.size(); ++i) {
      const int miss = static_cast<unsigned char>(back[i]) - static_cast<unsigned char>(c.input[i]);
      squared += miss * miss;
    }
    const long long rms = std::llround(std::sqrt(squared / static_cast<double>(back.size())) * 100);
    char figures[64];
    std::snprintf(figures, sizeof figures, ", largest error %d, RMS error %lld.%02lld\n", largest,
                  rms / 100, rms % 100);
    EXPECT_NE(packed.stdout_text.find(figures), std::string::npos) << figures << packed.stdout_text;
    if (rms > 0) ++with_error;
  }
  EXPECT_GT(with_error, 0) << "no case shows an RMS figure";
}

TEST(PackerEndToEnd, ScreenOfARun) {
  TempDir dir;
  // Steps +1 eleven times, then -1 once: both in the table, no escape; 13
  // bytes, 12 codes, 6 code bytes.
  WriteFile(dir.Path("in.smp"), "\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x10\x0F");
  TermResult r = RunInTerminal(Vup({dir.Path("in.smp"), dir.Path("out.vup")}));
  ASSERT_TRUE(r.exited) << r.Screen() << r.stderr_text;
  EXPECT_EQ(r.exit_status, 0);
  ExpectBanner(r);
  EXPECT_EQ(r.rows[kFirstRow], kPass1Done);
  EXPECT_EQ(r.rows[kFirstRow + 1], "Delta steps : +1 -1 +0 +2 -2 +3 -3 +4 -4 +5 -5 +6");
  EXPECT_EQ(r.rows[kFirstRow + 2], "Packing :     13 / 23");
  EXPECT_EQ(r.rows[kFirstRow + 3], "13 -> 23 bytes (176.92%), largest error 0, RMS error 0.00");
  EXPECT_EQ(r.cursor_row, kFirstRow + 5);
  EXPECT_EQ(r.cursor_col, 1);
  EXPECT_EQ(ReadFile(dir.Path("out.vup")).size(), 23u);
}

// "Delta steps : +1 -1 ...", as the packer draws its table.
std::string StepsLine(const VupSteps& steps) {
  std::string line = "Delta steps :";
  for (std::int8_t step : steps) line += (step >= 0 ? " +" : " ") + std::to_string(step);
  return line;
}

// Several blocks in each pass: the progress lines are redrawn in place, so
// the run takes exactly its four rows below the banner and nothing scrolls.
// A loaded count of seven digits pushes " / " right and the written count
// is drawn from its own column, over the blank behind the "/", also when the
// last block adds no byte (an even count of codes).
TEST(PackerEndToEnd, ProgressIsRedrawnInPlaceOverManyBlocks) {
  struct Case {
    std::string name;
    std::string input;
    int tolerance;
    std::string packing;  // the pass-2 line
  };
  const std::string choice_done = "Choosing table : 100.00% done,      0 bytes to go.";
  std::string climb(1000001, '\0');  // every step +1: 1000000 codes, an even count
  for (std::size_t i = 0; i < climb.size(); ++i) climb[i] = static_cast<char>(i % 64 + 1);
  const std::vector<Case> cases = {
      {"FiveBlocks", RandomLevels(4 * 8192 + 100, 8, 3, '\x21'), 0, "Packing :  32868 / "},
      {"FiveBlocksWithin2", RandomLevels(4 * 8192 + 100, 8, 3, '\x21'), 2, "Packing :  32868 / "},
      // The loaded count as wide as the input's size: the written count after it.
      {"SevenDigits", climb, 0, "Packing : 1000001 / "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir.Path("in.smp"), c.input);
    const auto packed = vup::PackImage(std::vector<std::uint8_t>(c.input.begin(), c.input.end()),
                                       static_cast<std::uint8_t>(c.tolerance));
    ASSERT_TRUE(packed.has_value());
    const std::string size = std::to_string(packed->file.size());
    TermResult r = RunInTerminal(
        Vup({"--tolerance", std::to_string(c.tolerance), dir.Path("in.smp"), dir.Path("out.vup")}));
    ASSERT_TRUE(r.exited) << r.Screen() << r.stderr_text;
    EXPECT_EQ(r.exit_status, 0) << r.Screen();
    ExpectBanner(r);
    EXPECT_EQ(r.rows[kFirstRow], kPass1Done);
    // At a tolerance, the table choice's own line.
    const int choice = c.tolerance > 0 ? 1 : 0;
    if (choice > 0) {
      EXPECT_EQ(r.rows[kFirstRow + 1], choice_done);
    }
    EXPECT_EQ(r.rows[kFirstRow + choice + 1], StepsLine(packed->steps));
    EXPECT_EQ(r.rows[kFirstRow + choice + 2], c.packing + size);
    EXPECT_EQ(r.rows[kFirstRow + choice + 3].rfind(
                  std::to_string(c.input.size()) + " -> " + size + " bytes (", 0),
              0u)
        << r.Screen();
    for (std::size_t row = kFirstRow + choice + 4; row < r.rows.size(); ++row) {
      EXPECT_EQ(r.rows[row], "") << "row " << row << "\n" << r.Screen();
    }
    EXPECT_TRUE(r.scrollback.empty()) << r.scrollback.front();
    EXPECT_EQ(r.cursor_row, kFirstRow + choice + 5);
    EXPECT_EQ(r.cursor_col, 1);
    EXPECT_TRUE(ReadFile(dir.Path("out.vup")) ==
                std::string(packed->file.begin(), packed->file.end()));
  }
}

const std::vector<std::string> kUsage = {
    "Syntax :  VUP [--tolerance N] <infile> <outfile>",
    "",
    "          <infile>  - sample file of player levels to be VUPped",
    "          <outfile> - output VUP file",
    "          N         - largest level error allowed, 0 to 63 (default 0)",
    "",
    "Example: VUP EXAMPLE.SMP EXAMPLE.VUP",
};

TEST(PackerEndToEnd, UsageAndArguments) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> rows;
    int status;
  };
  const std::vector<std::string> invalid = {"Invalid number of parameters."};
  const std::vector<std::string> tolerance = {"Invalid tolerance: 0 to 63."};
  const std::vector<std::string> not_found = {"Analyzing : Input file not found"};
  // An option that is wrong names itself, then the usage text.
  auto option_error = [](const std::string& line) {
    std::vector<std::string> rows = {line};
    rows.insert(rows.end(), kUsage.begin(), kUsage.end());
    return rows;
  };
  // --help and -h add the options to the usage text.
  std::vector<std::string> help = kUsage;
  help.insert(help.end(),
              {
                  "",
                  "Options:",
                  "  -t, --tolerance=N   every level within N of its input, 0 to 63 (default 0)",
                  "      --listen=FILE   also FILE, the decoded levels as a 16-bit WAV",
                  "      --listen-rate=HZ  its rate (else 8000)",
                  "  -d, --output-dir=DIR  each IN (one or more) into DIR, named with .vup",
                  "  -q, --quiet         nothing drawn or printed but failures, on standard error",
                  "  -h, --help          this text",
                  "      --version       the program's name and version",
                  "  IN and OUT may be -: standard input, standard output.",
              });
  const Case cases[] = {
      {{}, kUsage, 0},
      {{"?"}, kUsage, 0},
      {{"/?"}, kUsage, 0},
      {{"--help"}, help, 0},
      {{"-h"}, help, 0},
      {{"a.smp"}, invalid, 2},
      {{"-?"}, option_error("Unknown option: -?."), 2},
      {{"--bogus", "a", "b"}, option_error("Unknown option: --bogus."), 2},
      {{"a", "b", "-x"}, option_error("Unknown option: -x."), 2},
      {{"--tol", "1", "a", "b"}, option_error("Unknown option: --tol."), 2},
      {{"a", "b", "--tolerance"}, option_error("Option --tolerance needs a value."), 2},
      {{"a", "b", "-t"}, option_error("Option -t needs a value."), 2},
      {{"a", "b", "c"}, invalid, 2},
      {{"--tolerance", "1", "a"}, invalid, 2},
      {{"-t", "1", "a", "b", "c"}, invalid, 2},
      {{"--", "a"}, invalid, 2},
      // Well formed: the run starts and finds no input.
      {{"a", "b", "--tolerance", "1"}, not_found, 1},
      {{"a", "-t", "1", "b"}, not_found, 1},
      {{"--", "-t", "b"}, not_found, 1},
      {{"--tolerance", "64", "a", "b"}, tolerance, 2},
      {{"--tolerance=64", "a", "b"}, tolerance, 2},
      {{"-t", "64", "a", "b"}, tolerance, 2},
      {{"a", "b", "-t64"}, tolerance, 2},
      {{"--tolerance", "-1", "a", "b"}, tolerance, 2},
      {{"--tolerance", "x", "a", "b"}, tolerance, 2},
      {{"--tolerance", "", "a", "b"}, tolerance, 2},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& a : c.args) name += "[" + a + "]";
    TempDir dir;
    TermOptions options = Vup(c.args);
    options.cwd = dir.path();
    TermResult r = RunInTerminal(options);
    ASSERT_TRUE(r.exited) << name << "\n" << r.Screen() << r.stderr_text;
    EXPECT_EQ(r.exit_status, c.status) << name;
    ExpectBanner(r);
    for (std::size_t i = 0; i < c.rows.size(); ++i)
      EXPECT_EQ(r.rows[kFirstRow + i], c.rows[i]) << name << "\n" << r.Screen();
    EXPECT_EQ(r.cursor_row, kFirstRow + 1 + static_cast<int>(c.rows.size())) << name;
    for (const std::string& a : c.args)
      if (!a.empty()) {
        EXPECT_FALSE(Exists(dir.Path(a))) << name << " " << a;
      }
  }
}

// Where the sample says the table tuned on it wins clearly, its trial on
// the whole input writes the output: the codes stand when the table wins
// there too, and are taken back for pass 2's when the input's own steps
// win instead. Either way the file is the one pass 2 packs, under its name,
// with the same screen and summary and no temporary left; with a listening
// copy asked for, or an output written in place, the trial only counts,
// and packs the same.
TEST(PackerEndToEnd, ATrialThatWritesTheFileLeavesPass2sFile) {
  const vup::signals::Bytes sine_blocks = vup::signals::SineEveryThirdBlock();
  struct Case {
    std::string name;
    std::string input;
    int tolerance;
    bool listen;
    bool through_a_link = false;  // out.vup leads to a file not there yet: written in place
  };
  const Case cases[] = {
      {"TheTrialsCodesStand", RandomLevels(300000, 12, 10, '\x05'), 1, false},
      {"TakenBackForPass2", {sine_blocks.begin(), sine_blocks.end()}, 2, false},
      {"WithAListeningCopy", RandomLevels(300000, 12, 10, '\x05'), 1, true},
      {"InPlace", RandomLevels(300000, 12, 10, '\x05'), 1, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir.Path("in.smp"), c.input);
    std::vector<std::string> args = {"-t", std::to_string(c.tolerance), "in.smp", "out.vup"};
    if (c.listen) args.insert(args.begin(), "--listen=out.wav");
    if (c.through_a_link) {
      ASSERT_EQ(symlink("packed.vup", dir.Path("out.vup").c_str()), 0);
    }
    TermOptions options = Vup(args);
    options.cwd = dir.path();
    const PlainResult r = RunWithoutTerminal(options);
    ASSERT_TRUE(r.exited) << r.stdout_text << r.stderr_text;
    ASSERT_EQ(r.exit_status, 0) << r.stdout_text;
    const auto expected =
        vup::PackImage({c.input.begin(), c.input.end()}, static_cast<std::uint8_t>(c.tolerance));
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(ReadFile(dir.Path("out.vup")),
              std::string(expected->file.begin(), expected->file.end()));
    const std::string summary = std::to_string(c.input.size()) + " -> " +
                                std::to_string(expected->file.size()) + " bytes (";
    EXPECT_NE(r.stdout_text.find("Packing : " + std::to_string(c.input.size()) + " / " +
                                 std::to_string(expected->file.size()) + "\n" + summary),
              std::string::npos)
        << r.stdout_text;
    EXPECT_EQ(HiddenFiles(dir.path()), std::vector<std::string>{});
    if (c.through_a_link) {
      struct stat link;
      ASSERT_EQ(lstat(dir.Path("out.vup").c_str(), &link), 0);
      EXPECT_TRUE(S_ISLNK(link.st_mode));
    }
  }
}

// Every way of giving the tolerance packs the same file, the option before,
// between or after the names; `--` lets a name begin with a dash.
TEST(PackerEndToEnd, EveryFormOfTheOptionPacksAlike) {
  struct Case {
    std::vector<std::string> args;
    std::string output;  // the name the file is packed under
  };
  const Case cases[] = {
      {{"--tolerance", "2", "in.smp", "out.vup"}, "out.vup"},
      {{"--tolerance=2", "in.smp", "out.vup"}, "out.vup"},
      {{"-t", "2", "in.smp", "out.vup"}, "out.vup"},
      {{"-t2", "in.smp", "out.vup"}, "out.vup"},
      {{"in.smp", "-t", "2", "out.vup"}, "out.vup"},
      {{"in.smp", "out.vup", "--tolerance", "2"}, "out.vup"},
      {{"-t", "5", "in.smp", "out.vup", "-t", "2"}, "out.vup"},  // the last one holds
      {{"-t", "2", "--", "in.smp", "-out.vup"}, "-out.vup"},
  };
  const std::string input = RandomLevels(20000, 9, 4, '\x05');
  std::string expected;
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& a : c.args) name += "[" + a + "]";
    TempDir dir;
    WriteFile(dir.Path("in.smp"), input);
    TermOptions options = Vup(c.args);
    options.cwd = dir.path();
    PlainResult r = RunWithoutTerminal(options);
    ASSERT_TRUE(r.exited) << name;
    EXPECT_EQ(r.exit_status, 0) << name << "\n" << r.stdout_text;
    const std::string file = ReadFile(dir.Path(c.output));
    ASSERT_GE(file.size(), 17u) << name;
    EXPECT_EQ(file.substr(12, 4), std::string("VUP\x02")) << name;
    if (expected.empty()) expected = file;
    EXPECT_EQ(file, expected) << name;
  }
}

// VUP's calls on regular files for an input of one pass-1 block: the read
// of the first byte, that of pass 1's block, then pass 2's; the close of the
// input, then that of the output.
Fault ReadOfThePass1Block() { return {Fault::kRead, 2}; }
Fault ReadOfThePass2Block() { return {Fault::kRead, 3}; }
Fault CloseOfTheOutput() { return {Fault::kClose, 2}; }

// Replaces the suite's in.smp.
std::function<void(const TempDir&)> Input(std::string bytes) {
  return [bytes](const TempDir& dir) { WriteFile(dir.Path("in.smp"), bytes); };
}

TEST(PackerEndToEnd, EachFailureHasItsMessageAndStatusOne) {
  const std::string small = RandomLevels(13, 4, 2, '\x05');
  const std::string large = RandomLevels(5000, 5, 30, '\x05');  // codes of several KB
  // A byte that is not a level in the second pass-1 block, at offset 9000.
  std::string bad_late = RandomLevels(10000, 6, 3, '\x05');
  bad_late[9000] = '\0';
  std::string bad_first = small;
  bad_first[1] = 'A';  // 65
  const std::string pass2_label = "Packing : ";
  const std::string small_steps =
      StepsLine(vup::PackImage(std::vector<std::uint8_t>(small.begin(), small.end()), 0)->steps);
  const std::string large_steps =
      StepsLine(vup::PackImage(std::vector<std::uint8_t>(large.begin(), large.end()), 0)->steps);
  const FailureSuite suite = {VUP_PATH, kBanner, "in.smp", small};
  const std::string cannot_create = "Analyzing : Cannot create output file";
  const std::string same_file = "Analyzing : Input and output are the same file.";
  const std::vector<FailureRow> rows = {
      {"MissingInput",
       {"missing.smp", "out.vup"},
       {},
       {},
       -1,
       {"Analyzing : Input file not found"},
       {{"out.vup", std::nullopt}}},
      {"DirectoryInput",
       {".", "out.vup"},
       {},
       {},
       -1,
       {"Analyzing : Input file not found"},
       {{"out.vup", std::nullopt}}},
      {"EmptyInput",
       {"in.smp", "out.vup"},
       Input(""),
       {},
       -1,
       {"Analyzing : Error reading input file"},
       {{"out.vup", std::nullopt}, {"in.smp", ""}}},
      {"NotALevelAtOffset1",
       {"in.smp", "out.vup"},
       Input(bad_first),
       {},
       -1,
       {"Not a player level: offset 1 holds 65"},
       {{"out.vup", std::nullopt}, {"in.smp", bad_first}}},
      {"NotALevelAtOffset9000",
       {"in.smp", "out.vup"},
       Input(bad_late),
       {},
       -1,
       {"Not a player level: offset 9000 holds 0"},
       {{"out.vup", std::nullopt}, {"in.smp", bad_late}}},
      {"ReadFailsInPass1",
       {"in.smp", "out.vup"},
       Input(large),
       ReadOfThePass1Block(),
       -1,
       {"Error reading input file"},
       {{"out.vup", std::nullopt}, {"in.smp", large}}},
      // The output name is refused before anything is read, whatever the
      // input holds: no pass-1 progress.
      {"OutputInMissingDirectory",
       {"in.smp", "nodir/out.vup"},
       {},
       {},
       -1,
       {cannot_create},
       {{"nodir", std::nullopt}, {"in.smp", small}}},
      {"OutputIsADirectory",
       {"in.smp", "dir"},
       [](const TempDir& dir) { ASSERT_EQ(mkdir(dir.Path("dir").c_str(), 0755), 0); },
       {},
       -1,
       {cannot_create},
       {{"in.smp", small}}},
      {"SameNameTwice", {"in.smp", "in.smp"}, {}, {}, -1, {same_file}, {{"in.smp", small}}},
      {"SameFileThroughSymlink",
       {"in.smp", "link.smp"},
       [](const TempDir& dir) { ASSERT_EQ(symlink("in.smp", dir.Path("link.smp").c_str()), 0); },
       {},
       -1,
       {same_file},
       {{"in.smp", small}}},
      {"SameFileThroughHardLink",
       {"in.smp", "hard.smp"},
       [](const TempDir& dir) {
         ASSERT_EQ(link(dir.Path("in.smp").c_str(), dir.Path("hard.smp").c_str()), 0);
       },
       {},
       -1,
       {same_file},
       {{"in.smp", small}}},
      {"SameFileNotLevels",
       {"in.smp", "in.smp"},
       Input(bad_first),
       {},
       -1,
       {same_file},
       {{"in.smp", bad_first}}},
      {"SameFileEmpty", {"in.smp", "in.smp"}, Input(""), {}, -1, {same_file}, {{"in.smp", ""}}},
      {"DiskFull",
       {"in.smp", "/dev/full"},
       {},
       {},
       -1,
       {kPass1Done, small_steps, pass2_label + "Error writing output file"},
       {{"in.smp", small}}},
      {"ShortWrite",
       {"in.smp", "out.vup"},
       Input(large),
       {},
       100,
       {kPass1Done, large_steps, pass2_label + "     0 / Error writing output file"},
       {{"out.vup", std::nullopt}, {"in.smp", large}}},
      {"ReadFailsInPass2",
       {"in.smp", "out.vup"},
       [](const TempDir& dir) { WriteFile(dir.Path("out.vup"), "old content"); },
       ReadOfThePass2Block(),
       -1,
       {kPass1Done, small_steps, pass2_label + "     0 / Error reading input file"},
       {{"out.vup", "old content"}, {"in.smp", small}}},
      // A megabyte of codes cannot fit into the pipe, so some write finds it
      // gone.
      {"PipeWithoutReader",
       {"in.smp", "pipe"},
       Input(RandomLevels(3 << 20, 7, 40, '\x05')),
       {},
       -1,
       {kPass1Done, kAnyText, pass2_label + kAnyText + "Error writing output file"},
       {},
       "pipe"},
      {"CloseOfOutputFails",
       {"in.smp", "out.vup"},
       {},
       CloseOfTheOutput(),
       -1,
       {kPass1Done, small_steps, kAnyText, "Error closing output file"},
       {{"out.vup", std::nullopt}, {"in.smp", small}}},
  };
  RunFailureTable(suite, rows);
}

// A run that refuses its input in pass 1 never opens the output name, yet
// its transcript keeps out of the input and out of what the output name
// denotes: standard output on either goes to standard error, or nowhere when
// standard error is that file too.
TEST(PackerEndToEnd, ARefusedInputGetsNoTranscript) {
  std::string not_levels = RandomLevels(13, 4, 2, '\x05');
  not_levels[1] = 'A';
  const std::string not_a_level = "\nNot a player level: offset 1 holds 65\n";
  const std::string empty = "\nAnalyzing : Error reading input file\n";
  struct Row {
    std::string input, script, transcript_end;  // "" for no transcript
  };
  const Row rows[] = {
      {not_levels, R"(exec "$0" in.smp out.vup >> in.smp)", not_a_level},
      {not_levels, R"(exec "$0" in.smp out.vup 1<> in.smp)", not_a_level},
      {not_levels, R"(exec "$0" in.smp out.vup >> in.smp 2>&1)", ""},
      {"", R"(exec "$0" in.smp out.vup >> in.smp)", empty},
      {not_levels, R"(exec "$0" in.smp /dev/stdout > out.vup)", not_a_level},
      {not_levels, R"(exec "$0" in.smp /dev/stdout > out.vup 2>&1)", ""},
      {not_levels, R"(exec "$0" in.smp /dev/stdout)", not_a_level},  // the harness's pipe
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.script + (row.input.empty() ? " (empty)" : ""));
    TempDir dir;
    WriteFile(dir.Path("in.smp"), row.input);
    TermOptions options;
    options.argv = {"/bin/sh", "-c", row.script, VUP_PATH};
    options.cwd = dir.path();
    PlainResult r = RunWithoutTerminal(options);
    ASSERT_TRUE(r.exited) << r.stderr_text;
    EXPECT_EQ(r.exit_status, 1) << r.stderr_text;
    EXPECT_TRUE(ReadFile(dir.Path("in.smp")) == row.input) << "in.smp changed";
    EXPECT_EQ(r.stdout_text, "");
    // Only the shell may have made it.
    EXPECT_TRUE(!Exists(dir.Path("out.vup")) || ReadFile(dir.Path("out.vup")).empty());
    if (row.transcript_end.empty()) {
      EXPECT_EQ(r.stderr_text, "");
    } else {
      EXPECT_TRUE(r.stderr_text.ends_with(row.transcript_end)) << r.stderr_text;
    }
  }
}

}  // namespace
namespace {

// The run is paused at one of its calls while the test changes the input:
// in the middle of pass 1 (before its first byte too), between pass 1 and the
// table choice, in the middle of the choice, between the choice and pass 2,
// or in the middle of pass 2. Whatever changed (the first byte, a later
// level, the size: a read that then comes up short is the change, not a read
// error), the run fails with a message of its own and leaves no output.
TEST(PackerEndToEnd, AnInputChangedUnderTheRunFails) {
  enum class Change { kFirstByte, kLevel, kGrown, kShrunk, kEmptied };
  struct Row {
    std::string name;
    std::string tolerance;
    std::string call;  // paused on its entry the `when`th time
    int when;
    Change change;
    bool sine_blocks = false;  // the input whose trial writes, and pass 2 packs again
  };
  // 300,000 bytes: pass 1 reads the first byte and 5 blocks of 64 KiB at
  // most, the table choice and pass 2 read 5 blocks each, each pass but the
  // first after a seek. A level changed is at offset 230000, in the fourth
  // block: read after the holds in the middle of a pass.
  const Row rows[] = {
      {"FirstByteBeforePass2", "0", "lseek", 1, Change::kFirstByte},
      {"LevelBeforePass2", "0", "lseek", 1, Change::kLevel},
      {"GrownBeforePass2", "0", "lseek", 1, Change::kGrown},
      {"ShrunkBeforePass2", "0", "lseek", 1, Change::kShrunk},
      {"GrownDuringPass2", "0", "read", 9, Change::kGrown},
      {"LevelDuringPass2", "0", "read", 9, Change::kLevel},
      {"FirstByteBeforeTheChoice", "1", "lseek", 1, Change::kFirstByte},
      {"LevelDuringTheChoice", "1", "read", 8, Change::kLevel},
      // The trials of both tables, then pass 2.
      {"LevelBeforePass2AtATolerance", "2", "lseek", 3, Change::kLevel, true},
      {"EmptiedBeforeTheFirstByte", "0", "read", 1, Change::kEmptied},
      {"ShrunkDuringPass1", "0", "read", 3, Change::kShrunk},
      {"ShrunkDuringTheChoice", "1", "read", 8, Change::kShrunk},
      {"ShrunkDuringPass2", "0", "read", 9, Change::kShrunk},
  };
  const std::string random = RandomLevels(300000, 12, 10, '\x05');  // escapes: tables to try
  const vup::signals::Bytes sine_blocks = vup::signals::SineEveryThirdBlock();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const std::string in = dir.Path("in.smp");
    const std::string input =
        row.sine_blocks ? std::string(sine_blocks.begin(), sine_blocks.end()) : random;
    WriteFile(in, input);
    std::string changed = input;
    switch (row.change) {
      case Change::kFirstByte:
        changed[0] = '\x06';
        break;
      case Change::kLevel:
        changed[230000] = static_cast<char>(changed[230000] % 64 + 1);
        break;
      case Change::kGrown:
        changed += "\x01\x02\x03\x04\x05";
        break;
      case Change::kShrunk:
        changed.resize(230000);
        break;
      case Change::kEmptied:
        changed.clear();
        break;
    }
    TermOptions options;
    options.argv = {VUP_PATH, "-t", row.tolerance, "in.smp", "out.vup"};
    options.cwd = dir.path();
    bool held = false;
    // In place, as an editor that rewrites the file would leave it.
    const PlainResult r = PauseAt(dir.path(), row.call, row.when)
                              .RunChanging(
                                  options, [&] { WriteFile(in, changed); }, held);
    EXPECT_TRUE(held) << "the run never reached the call";
    ASSERT_TRUE(r.exited) << r.stdout_text << r.stderr_text;
    EXPECT_EQ(r.exit_status, 1) << r.stdout_text;
    EXPECT_NE(r.stdout_text.find("Input file changed while it was packed\n"), std::string::npos)
        << r.stdout_text;
    EXPECT_EQ(r.stdout_text.find("Error reading"), std::string::npos) << r.stdout_text;
    EXPECT_FALSE(Exists(dir.Path("out.vup"))) << r.stdout_text;
    EXPECT_EQ(HiddenFiles(dir.path()), std::vector<std::string>{});
  }
}

// The output's folder taken away while pass 1 reads: the output cannot be
// created, and at a tolerance, where the table's trial may create it early,
// as without one the message stands after the pass-2 label, not on the
// choice's progress line, and nothing is left behind.
TEST(PackerEndToEnd, AnOutputThatCannotBeCreatedFailsOnThePackingLine) {
  // 300,000 bytes: the first byte, then five reads of 64 KiB at most; the
  // folder goes before the last. At a tolerance of 1 the trial writes.
  const std::string input = RandomLevels(300000, 12, 10, '\x05');
  for (const std::string tolerance : {"0", "1"}) {
    SCOPED_TRACE("tolerance " + tolerance);
    TempDir dir;
    WriteFile(dir.Path("in.smp"), input);
    ASSERT_EQ(mkdir(dir.Path("sub").c_str(), 0755), 0);
    TermOptions options;
    options.argv = {VUP_PATH, "-t", tolerance, "in.smp", "sub/out.vup"};
    options.cwd = dir.path();
    bool held = false;
    const PlainResult r =
        PauseAt(dir.path(), "read", 6)
            .RunChanging(
                options, [&] { ASSERT_EQ(rmdir(dir.Path("sub").c_str()), 0); }, held);
    EXPECT_TRUE(held) << "the run never reached the call";
    ASSERT_TRUE(r.exited) << r.stdout_text << r.stderr_text;
    EXPECT_EQ(r.exit_status, 1) << r.stdout_text;
    EXPECT_NE(r.stdout_text.find("\nPacking : Cannot create output file\n"), std::string::npos)
        << r.stdout_text;
    EXPECT_EQ(HiddenFiles(dir.path()), std::vector<std::string>{});
  }
}

}  // namespace

namespace {

// A Ctrl-C while the table is chosen (tuned on the sample, then tried on the
// whole input) ends the run there, by SIGINT, before any output is created.
// Levels that jump anywhere at a tolerance of 3, which no table serves in one
// nibble a sample: the tolerances 1 to 3 are each tuned on the sample (a
// tenth of a second or more) before 16 MiB are tried.
TEST(PackerEndToEnd, CtrlCWhileTheTableIsChosenEndsTheRun) {
  TempDir dir;
  WriteFile(dir.Path("in.smp"), RandomLevels(16 << 20, 13, 63, '\x05'));
  TermOptions options = Vup({"-t", "3", dir.Path("in.smp"), dir.Path("out.vup")});
  options.send_when = "Choosing table : ";
  options.send_bytes = "\x03";
  TermResult r = RunInTerminal(options);
  EXPECT_FALSE(r.exited) << r.Screen();
  EXPECT_EQ(r.signal, SIGINT) << r.Screen();
  ASSERT_GT(r.rows.size(), static_cast<std::size_t>(kFirstRow + 1));
  // (A count of eight digits drawn before leaves its last characters behind
  // the shorter ones, as pass 1's text always has.)
  EXPECT_EQ(r.rows[kFirstRow].rfind("Analyzing : 100.00% done,      0 bytes to go.", 0), 0u)
      << r.Screen();
  // "^C" where the cursor stood when the break was heeded.
  EXPECT_EQ(r.rows[kFirstRow + 1].rfind("Choosing table : ", 0), 0u) << r.Screen();
  EXPECT_NE(r.rows[kFirstRow + 1].find("^C"), std::string::npos) << r.Screen();
  EXPECT_EQ(r.rows[kFirstRow + 2], "") << r.Screen();
  EXPECT_FALSE(Exists(dir.Path("out.vup")));
}

}  // namespace
