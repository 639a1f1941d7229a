// SPDX-License-Identifier: MIT
// The command line in the GNU form, for all three tools:
//   OptionSpec        one option a tool knows: --name, its letter, a value
//   ParseCommandLine  splits the arguments into options and operands
//   OptionErrorText   the line that names what was wrong with an option
//   ParseRate         a rate in Hz as an option's value
// Options stand before, between or after the names: `--name=value`,
// `--name value`, `-x value`, `-xvalue`, letters without values bundled
// (`-ab`); `--` ends the options and a lone `-` is an operand. Long names are
// matched whole, never by a prefix, so that adding an option never changes
// what an older command line means. Nothing here prints.
#ifndef PROGRAMS_TOOL_OPTIONS_H_
#define PROGRAMS_TOOL_OPTIONS_H_

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tool {

struct OptionSpec {
  std::string_view name;  // the long name without its dashes: "tolerance"
  char letter = '\0';     // the short form's letter, or '\0' for none
  bool takes_value = false;
};

// An option as given: which option of the table (its index there), and its value
// (empty for an option without one).
struct GivenOption {
  std::size_t option = 0;
  std::string_view value;
};

enum class OptionError {
  kNone,
  kUnknown,        // not in the table
  kMissingValue,   // the last argument, and it needs a value
  kUnwantedValue,  // `--name=value` for an option that takes none
  kInvalidValue,   // a value the option cannot take (set by the tool after the parse)
  kRefused         // an option that cannot go with the others given (likewise)
};

struct CommandLine {
  std::vector<std::string_view> operands;  // in the order given
  std::vector<GivenOption> options;        // in the order given
  OptionError error = OptionError::kNone;
  std::string offender;  // the option as typed, for the message: "--rate", "-x"
  // kInvalidValue: the value given; kRefused: unused.
  std::string value;
  // kInvalidValue: what the option takes ("a whole number of Hz, 1 to
  // 1000000"); kRefused: why it is refused ("cannot be used with -d").
  std::string detail;

  bool ok() const { return error == OptionError::kNone; }
  // The value of the last occurrence of option `index` (so that a later
  // option overrides an earlier one, as people expect of a repeated option),
  // or nothing when it was not given.
  std::optional<std::string_view> Last(std::size_t index) const;
  bool Has(std::size_t index) const { return Last(index).has_value(); }
  // For a check after the parse: the command line becomes faulty.
  void Refuse(OptionError why, std::string option, std::string given, std::string reason);
};

// Splits argv[1..argc-1] by `specs`. Stops at the first faulty option, with
// `error` and `offender` set; the views point into argv.
CommandLine ParseCommandLine(int argc, const char* const* argv, std::span<const OptionSpec> specs);

// "Unknown option: --x.", "Option --rate needs a value.", "Option --raw
// takes no value.", "Invalid --rate value: 0 (a whole number of Hz, 1 to
// 1000000)." or "Option --listen cannot be used with -d." for a command line
// that is not ok().
std::string OptionErrorText(const CommandLine& line);

// A rate in Hz: a whole decimal number from kMinRate to kMaxRate, nothing
// else (no sign, no blank, no unit); nothing for any other text.
constexpr int kMinRate = 1;
constexpr int kMaxRate = 1000000;
std::optional<int> ParseRate(std::string_view text);
// "a whole number of Hz, 1 to 1000000", for the messages about a rate.
std::string RateWanted();

}  // namespace tool

#endif  // PROGRAMS_TOOL_OPTIONS_H_
