// SPDX-License-Identifier: MIT
#include "programs/tool/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tool::CommandLine;
using tool::OptionSpec;

// The order matters: a parsed option is known by its index here, and OptionsLast asks for 0
// (tolerance) and 1 (signed). raw and rate have no letter, so they are reached by their long names
// only.
constexpr OptionSpec kSpecs[] = {
    {"tolerance", 't', true},
    {"signed", 's', false},
    {"raw", '\0', false},
    {"rate", '\0', true},
};

// What a parse found, as one line: the operands, then each option as
// name=value, or the error's text.
std::string Describe(const CommandLine& line) {
  // On an error only its text is returned, so the cases with faulty options do not check what was
  // gathered before the fault.
  if (!line.ok()) return tool::OptionErrorText(line);
  // Appended piece by piece, not joined with operator+: g++ 12 at -O3 takes
  // a one-character literal + std::string for an overlapping copy (a false
  // -Wrestrict).
  std::string text;
  for (std::string_view operand : line.operands) {
    text += '[';
    text += operand;
    text += ']';
  }
  for (const tool::GivenOption& given : line.options) {
    text += ' ';
    // The index is looked up in kSpecs, so the line must have been parsed with that same table.
    text += kSpecs[given.option].name;
    // The '=' is written even for an empty value, which tells "tolerance=" from a flag printed by
    // its name alone.
    if (kSpecs[given.option].takes_value) {
      text += '=';
      text += given.value;
    }
  }
  return text;
}

struct Case {
  // Also becomes part of the test's name, so it must be unique and made of letters and digits.
  const char* name;
  std::vector<const char*> args;  // after the program's name
  const char* expected;
};

// GoogleTest finds this by argument-dependent lookup and prints a failing case by its name;
// without it the struct would be shown as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Operands come first in the expected text wherever they stood, so these cases check the order
// within the operands and within the options, but not how the two were mixed: "in -s out" gives
// "[in][out] signed".
const Case kCases[] = {
    {"NamesOnly", {"in", "out"}, "[in][out]"},
    {"LongWithEquals", {"--tolerance=2", "in", "out"}, "[in][out] tolerance=2"},
    {"LongWithSeparateValue", {"--tolerance", "2", "in", "out"}, "[in][out] tolerance=2"},
    {"LetterWithSeparateValue", {"-t", "2", "in", "out"}, "[in][out] tolerance=2"},
    {"LetterWithAttachedValue", {"-t2", "in", "out"}, "[in][out] tolerance=2"},
    {"OptionAfterTheNames", {"in", "out", "--tolerance", "3"}, "[in][out] tolerance=3"},
    {"OptionBetweenTheNames", {"in", "-s", "out"}, "[in][out] signed"},
    {"BundledLetters", {"-st4", "in", "out"}, "[in][out] signed tolerance=4"},
    {"ValueMayLookLikeAnOption", {"--rate", "-1", "in"}, "[in] rate=-1"},
    {"EmptyValueIsAValue", {"--tolerance=", "in"}, "[in] tolerance="},
    {"RepeatedOptionsAllKept", {"-t1", "-t5", "in"}, "[in] tolerance=1 tolerance=5"},
    {"DoubleDashEndsOptions", {"--", "-t", "--raw"}, "[-t][--raw]"},
    {"LoneDashIsAnOperand", {"-", "out"}, "[-][out]"},
    {"ThirdWordStaysAnOperand", {"in", "out", "signed"}, "[in][out][signed]"},
    {"QuestionMarksAreOperands", {"/?"}, "[/?]"},
    {"UnknownLong", {"in", "out", "--signedness"}, "Unknown option: --signedness."},
    {"UnknownLongWithValue", {"--bogus=1", "in"}, "Unknown option: --bogus."},
    {"PrefixIsNotAMatch", {"--tol", "2", "in", "out"}, "Unknown option: --tol."},
    {"UnknownLetter", {"-x", "in"}, "Unknown option: -x."},
    {"UnknownLetterInABundle", {"-sx", "in"}, "Unknown option: -x."},
    {"NegativeNumberIsAnUnknownLetter", {"-5"}, "Unknown option: -5."},
    {"LongMissingItsValue", {"in", "out", "--tolerance"}, "Option --tolerance needs a value."},
    {"LetterMissingItsValue", {"in", "out", "-t"}, "Option -t needs a value."},
    {"ValueForAFlag", {"--raw=yes", "in"}, "Option --raw takes no value."},
};

class OptionsTest : public testing::TestWithParam<Case> {};

TEST_P(OptionsTest, Parses) {
  const Case& c = GetParam();
  // The parser starts at argv[1], so a program name has to fill the first place or the case's
  // first argument would be skipped.
  std::vector<const char*> argv = {"tool"};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  // The line's views point at the string literals in kCases, not into the vector, which holds only
  // the pointers.
  const CommandLine line =
      tool::ParseCommandLine(static_cast<int>(argv.size()), argv.data(), kSpecs);
  EXPECT_EQ(Describe(line), c.expected);
}

// The lambda names each instance after its case instead of its number, so a single case can be
// picked with a filter.
INSTANTIATE_TEST_SUITE_P(CommandLines, OptionsTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(OptionsLast, TheLaterOfARepeatedOptionWins) {
  const char* argv[] = {"tool", "-t1", "in", "--tolerance=5", "out"};
  // The repeat mixes the two forms on purpose: `-t1` and `--tolerance=5` are both stored under
  // index 0, so the later wins across forms. The 5 passed below is this array's length.
  const CommandLine line = tool::ParseCommandLine(5, argv, kSpecs);
  ASSERT_TRUE(line.ok());
  EXPECT_EQ(line.Last(0), "5");
  EXPECT_FALSE(line.Has(1));
}

}  // namespace

TEST(Options, RateIsAWholeNumberOfHertz) {
  struct Case {
    const char* text;
    std::optional<int> rate;
  };
  // The limits 1 and 1000000 are accepted and their outer neighbours 0 and 1000001 are not. "8e3"
  // reads as 8 and is refused for the text left over; "+8000", " 8000" and the empty text give no
  // number at all, and the twenty digits overflow an int.
  const Case cases[] = {
      {"11025", 11025},          {"1", 1},
      {"1000000", 1000000},      {"0", std::nullopt},
      {"1000001", std::nullopt}, {"-8000", std::nullopt},
      {"+8000", std::nullopt},   {"8000Hz", std::nullopt},
      {" 8000", std::nullopt},   {"", std::nullopt},
      {"8e3", std::nullopt},     {"99999999999999999999", std::nullopt},
  };
  // The quotes in the message make an empty text or a leading blank visible.
  for (const Case& c : cases) EXPECT_EQ(tool::ParseRate(c.text), c.rate) << '"' << c.text << '"';
}
