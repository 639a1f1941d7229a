// SPDX-License-Identifier: MIT
// NORMIFY end to end on runs that complete: the screen of a run in a terminal
// emulator, the usage paths, the command line, and the levels written across
// block boundaries.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/term_harness.h"
#include "tests/testlib/inputs.h"
#include "tests/testlib/lines.h"

namespace {

// The banner must fill exactly four rows: the tests below read fixed positions, with the analyzing
// line at index 4, the range line at 6 and the fixing line at 7.
const std::vector<std::string>& kBanner = kNormifyBanner;

// These seven lines leave out the empty line that closes the text on screen. A blank row compares
// equal to no row at all, so UsagePaths can detect that line only from where the cursor ends up.
const std::vector<std::string> kUsage = {
    "Syntax: NORMIFY <infile> <outfile> [signed]",
    "",
    "        <infile>  - input file to be fixed",
    "        <outfile> - output (fixed amplitude) file (non-vupped)",
    "",
    " Optional parameter \"signed\" makes NORMIFY to treat input file bytes",
    " as short integers.",
};

// The run starts inside the temporary directory, so tests pass bare file names and look for the
// results through dir.Path.
TermOptions Normify(const TempDir& dir, std::vector<std::string> args) {
  TermOptions options;
  options.argv.push_back(NORMIFY_PATH);
  for (auto& a : args) options.argv.push_back(a);
  options.cwd = dir.path();
  return options;
}

// At 20000 bytes the input spans two full 8192-byte stretches and a partial third, so the progress
// lines must end on their final figures, without leftovers from earlier drawing.
TEST(NormifyRun, WholeScreenOfANormalRun) {
  TempDir dir;
  const std::string input = FullRange(20000);
  WriteFile(dir.Path("in.raw"), input);
  TermResult r = RunInTerminal(Normify(dir, {"in.raw", "out.smp"}));
  ASSERT_TRUE(r.exited) << r.Screen() << r.stderr_text;
  EXPECT_EQ(r.exit_status, 0) << r.Screen();
  std::vector<std::string> want = kBanner;
  want.push_back("Analyzing : 100.00% done,      0 bytes to go.");
  want.push_back("");
  // The scale is 63 divided by the number of values in the range, both ends counted: 63 / 256 =
  // 0.24609375.
  want.push_back("0-255 => *  2.4609375000E-01");
  want.push_back("Fixing :  20000 = %100.00 ---->  20000");
  // Padding to the full 25 rows makes stray text anywhere below the last line fail the comparison.
  want.resize(25);
  EXPECT_EQ(r.rows, want) << r.Screen();
  EXPECT_EQ(r.rows[7].find("---->"), 26u);  // the written counter from column 27
  // Cursor positions count from 1 and row indexes from 0: the fixing line is rows[7], the eighth
  // row, so the cursor rests directly below it.
  EXPECT_EQ(r.cursor_row, 9);
  EXPECT_EQ(r.cursor_col, 1);
  EXPECT_EQ(ReadFile(dir.Path("out.smp")), LevelsOfFullRange(input));
  EXPECT_EQ(r.stderr_text, "");
}

// With four banner rows, seven usage rows and one empty row, these twelve lines bring the help to
// 24 of 25 rows, and the cursor takes the last. One more line would scroll the banner and break
// the row comparison.
const std::vector<std::string> kOptionLines = {
    "Options:",
    "  -s, --signed        input bytes are two's-complement, as the keyword signed",
    "      --raw           the input is raw 8-bit samples, whatever its start",
    "      --rate=HZ       resample an audio input to HZ (1 to 1000000)",
    "      --listen=FILE   also FILE, the output's levels as a 16-bit WAV",
    "      --listen-rate=HZ  its rate (else the audio input's, else 8000)",
    "  -d, --output-dir=DIR  each IN (one or more) into DIR, named with .smp",
    "  -q, --quiet         nothing drawn or printed but failures, on standard error",
    "  -h, --help          this text",
    "      --version       the program's name and version",
    "  IN and OUT may be -: standard input, standard output.",
    "  IN may be a sample file or an audio file (WAV, AIFF, FLAC, Ogg, MP3 ...).",
};

TEST(NormifyRun, UsagePaths) {
  // --help writes to standard output, as the memory screen's transcript,
  // which ends with the last row that holds text.
  struct Case {
    std::vector<std::string> args;
    // Asking for help or giving no arguments counts as success, 0; a command line that is refused
    // gives 2.
    int status;
    bool wrong_count;
    bool transcript;
    std::string refusal = {};  // the line naming a refused option
  };
  const Case cases[] = {
      {{}, 0, false, false},
      {{"--help"}, 0, false, true},
      {{"in.raw"}, 2, true, false},
      {{"-h"}, 0, false, true},
      {{"-x"}, 2, false, false, "Unknown option: -x."},
      {{"in.raw", "out.smp", "signed", "extra"}, 2, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    TempDir dir;
    // The input exists, so a status of 2 comes from the command line and not from a missing file.
    WriteFile(dir.Path("in.raw"), "abc");
    TermResult r = RunInTerminal(Normify(dir, c.args));
    ASSERT_TRUE(r.exited) << r.Screen() << r.stderr_text;
    EXPECT_EQ(r.exit_status, c.status);
    std::vector<std::string> want = kBanner;
    if (c.wrong_count) {
      want.push_back("Invalid number of parameters.");
      want.push_back("");
    }
    if (!c.refusal.empty()) {
      want.push_back(c.refusal);
      want.push_back("");
    }
    want.insert(want.end(), kUsage.begin(), kUsage.end());
    // --help and -h add the options after the usage text's closing empty line.
    if (c.transcript) {
      want.push_back("");
      want.insert(want.end(), kOptionLines.begin(), kOptionLines.end());
    }
    // Without arguments, 4 + 7 = 11 rows hold text, row 12 is the closing empty line and the
    // cursor stands on 13. For --help the text ends on row 24 and the cursor is on 25.
    const int cursor_row =  // below the closing empty line, or the last text
        static_cast<int>(want.size()) + (c.transcript ? 1 : 2);
    want.resize(25);
    EXPECT_EQ(r.rows, want) << r.Screen();
    EXPECT_EQ(r.cursor_row, cursor_row);
    EXPECT_EQ(r.cursor_col, 1);
    // No file is touched.
    EXPECT_EQ(ReadFile(dir.Path("in.raw")), "abc");
    EXPECT_FALSE(std::filesystem::exists(dir.Path("out.smp")));
  }
}

// The keyword matches in any case but only as a whole word. Another third argument is no error:
// the run still exits with 0 and reads unsigned samples.
TEST(NormifyRun, KeywordSelectsSignedSamples) {
  // First byte aside, the bytes 0x7F and 0x80: 127-128 as unsigned samples,
  // the full range 0-255 as signed ones (127 -> 255, -128 -> 0).
  struct Case {
    std::string keyword;
    bool is_signed;
  };
  const Case cases[] = {
      {"signed", true},    {"Signed", true},   {"SIGNED", true},      {"sign", false},
      {"unsigned", false}, {"signedx", false}, {"\"signed\"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyword);
    TempDir dir;
    // The explicit length keeps the leading zero byte, where a plain literal would end. Expected
    // outputs need none, since levels start at 1.
    WriteFile(dir.Path("in.raw"), std::string("\x00\x7F\x80", 3));
    PlainResult r = RunWithoutTerminal(Normify(dir, {"in.raw", "out.smp", c.keyword}));
    ASSERT_TRUE(r.exited) << r.stdout_text << r.stderr_text;
    EXPECT_EQ(r.exit_status, 0);
    std::vector<std::string> lines = Lines(r.stdout_text);
    ASSERT_GE(lines.size(), 8u) << r.stdout_text;
    EXPECT_EQ(lines[6],
              c.is_signed ? "0-255 => *  2.4609375000E-01" : "127-128 => *  3.1500000000E+01")
        << r.stdout_text;
    // Signed: 0 -> 128 (33), 127 -> 255 (64), -128 -> 0 (1). Unsigned: 0 lies
    // below the range (1), 127 and 128 get 1 and 33.
    EXPECT_EQ(ReadFile(dir.Path("out.smp")),
              c.is_signed ? std::string("\x21\x40\x01") : std::string("\x01\x01\x21"));
  }
}

TEST(NormifyRun, NamesAreUsedWhole) {
  // 79 characters of the long name are also the name of another file, which
  // a name cut at 79 would open (or empty).
  const std::string prefix(79, 'n');
  struct Case {
    std::string input, output;
  };
  const Case cases[] = {
      {prefix + "-the-whole-input-name.raw", "out.smp"},
      {"in.raw", prefix + "-the-whole-output-name.smp"},
      {"my sample.raw", "my levels.smp"},  // quoted in a shell: one argument each
      {"\"q.raw\"", "'o.smp'"},            // quotes belong to the name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input + " " + c.output);
    TempDir dir;
    // If a cut input name opened this file, the range line would read 99-121, from the letters
    // after the first, and not 4-5. A cut output name would overwrite it, which the last check of
    // the loop catches.
    WriteFile(dir.Path(prefix), "decoy");
    WriteFile(dir.Path(c.input), std::string("\x05\x04\x05", 3));
    TermResult r = RunInTerminal(Normify(dir, {c.input, c.output}));
    ASSERT_TRUE(r.exited) << r.Screen() << r.stderr_text;
    EXPECT_EQ(r.exit_status, 0) << r.Screen();
    EXPECT_EQ(r.rows[6], "4-5 => *  3.1500000000E+01") << r.Screen();
    // Range 4-5 has two values, so the scale is 63 / 2 = 31.5: 4 gives level 1, and 5 gives 31.5,
    // rounded to 32, plus 1, which is 33 (0x21).
    EXPECT_EQ(ReadFile(dir.Path(c.output)), "\x21\x01\x21");
    EXPECT_EQ(ReadFile(dir.Path(prefix)), "decoy");
  }
}

TEST(NormifyRun, ReadOnlyInputConverts) {
  TempDir dir;
  WriteFile(dir.Path("in.raw"), std::string("\x00\x01\x00", 3));
  // Without write permission, an open that also asks for writing is refused to an ordinary user,
  // so the input has to be opened for reading only.
  ASSERT_EQ(chmod(dir.Path("in.raw").c_str(), 0444), 0);
  TermResult r = RunInTerminal(Normify(dir, {"in.raw", "out.smp"}));
  ASSERT_TRUE(r.exited) << r.Screen() << r.stderr_text;
  EXPECT_EQ(r.exit_status, 0) << r.Screen();
  EXPECT_EQ(ReadFile(dir.Path("out.smp")), "\x01\x21\x01");
}

TEST(NormifyRun, EveryOutputByteIsALevel) {
  // The first byte outside the range of the rest, and a one-byte file.
  struct Case {
    std::string input, range_line, output;
  };
  // The first byte does not count towards the range and is clamped into it. In 10-19 the scale is
  // 6.3, so 19 gives 56.7, rounded to 57, plus 1: 58 (0x3A). A first byte of 0xFF gets that same
  // level, and 0x00 gets 1. With one byte the range stays empty, 255-0, its scale is 63 / -254,
  // and the output is still level 1.
  const Case cases[] = {
      {std::string("\x00\x80\x80", 3), "128-128 => *  6.3000000000E+01", "\x01\x01\x01"},
      {std::string("\xFF\x0A\x13", 3), "10-19 => *  6.3000000000E+00", "\x3A\x01\x3A"},
      {std::string("\x00\x0A\x13", 3), "10-19 => *  6.3000000000E+00", "\x01\x01\x3A"},
      {std::string("\x42", 1), "255-0 => * -2.4803149606E-01", "\x01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range_line);
    TempDir dir;
    WriteFile(dir.Path("in.raw"), c.input);
    PlainResult r = RunWithoutTerminal(Normify(dir, {"in.raw", "out.smp"}));
    ASSERT_TRUE(r.exited) << r.stdout_text << r.stderr_text;
    EXPECT_EQ(r.exit_status, 0);
    std::vector<std::string> lines = Lines(r.stdout_text);
    ASSERT_GE(lines.size(), 8u) << r.stdout_text;
    EXPECT_EQ(lines[4], "Analyzing : 100.00% done,      0 bytes to go.");
    EXPECT_EQ(lines[6], c.range_line);
    EXPECT_EQ(ReadFile(dir.Path("out.smp")), c.output);
  }
}

TEST(NormifyRun, BlockBoundaries) {
  // The sizes are a lone byte, exactly one block, one byte into a second block, and three whole
  // blocks with nothing left over.
  for (std::size_t size : {1u, 8192u, 8193u, 3u * 8192u}) {
    SCOPED_TRACE(size);
    TempDir dir;
    const std::string input = FullRange(size);
    WriteFile(dir.Path("in.raw"), input);
    PlainResult r = RunWithoutTerminal(Normify(dir, {"in.raw", "out.smp"}));
    ASSERT_TRUE(r.exited) << r.stdout_text << r.stderr_text;
    EXPECT_EQ(r.exit_status, 0);
    const std::string output = ReadFile(dir.Path("out.smp"));
    ASSERT_EQ(output.size(), size);
    // One byte leaves no range to scale by, so its level is stated directly.
    EXPECT_EQ(output, size == 1 ? std::string("\x01") : LevelsOfFullRange(input));
    std::vector<std::string> lines = Lines(r.stdout_text);
    ASSERT_GE(lines.size(), 8u) << r.stdout_text;
    char counts[64];
    // Both counts are right-aligned in six columns, and each must equal the whole size, so a block
    // lost or counted twice shows here as well.
    snprintf(counts, sizeof counts, "Fixing : %6zu = %%100.00 ----> %6zu", size, size);
    EXPECT_EQ(lines[7], counts);
  }
}

}  // namespace
