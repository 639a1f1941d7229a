// SPDX-License-Identifier: MIT
#include "programs/tool/options.h"

#include <charconv>

namespace tool {

namespace {

// The largest std::size_t, which no index into a table can equal.
constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

// Compares whole names and returns the first match, so of two specs with the same name the later
// could not be reached.
std::size_t FindLong(std::span<const OptionSpec> specs, std::string_view name) {
  for (std::size_t i = 0; i < specs.size(); ++i) {
    if (specs[i].name == name) return i;
  }
  return kNotFound;
}

std::size_t FindLetter(std::span<const OptionSpec> specs, char letter) {
  for (std::size_t i = 0; i < specs.size(); ++i) {
    // '\0' marks a spec without a short form; the first test keeps such a spec from matching,
    // whatever `letter` holds.
    if (specs[i].letter != '\0' && specs[i].letter == letter) return i;
  }
  return kNotFound;
}

// Leaves `value` and `detail` empty: the texts of the errors found while parsing use the offender
// alone. Options and operands gathered so far stay in the line.
void Fail(CommandLine& line, OptionError error, std::string offender) {
  line.error = error;
  line.offender = std::move(offender);
}

}  // namespace

// Replaces an earlier error without looking at it, so a caller tests ok() first if that one is to
// be kept.
void CommandLine::Refuse(OptionError why, std::string option, std::string given,
                         std::string reason) {
  error = why;
  offender = std::move(option);
  value = std::move(given);
  detail = std::move(reason);
}

std::optional<std::string_view> CommandLine::Last(std::size_t index) const {
  std::optional<std::string_view> found;
  // Runs to the end without a break, which is what makes the last occurrence win. A flag, or
  // `--name=`, yields a present but empty view, and Has depends on that difference from an absent
  // option.
  for (const GivenOption& given : options) {
    if (given.option == index) found = given.value;
  }
  return found;
}

CommandLine ParseCommandLine(int argc, const char* const* argv, std::span<const OptionSpec> specs) {
  CommandLine line;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    // The length test makes both an empty argument and a lone "-" operands, and guarantees that
    // argument[1] exists below.
    if (options_ended || argument.size() < 2 || argument[0] != '-') {
      line.operands.push_back(argument);
      continue;
    }
    if (argument == "--") {
      options_ended = true;
      continue;
    }
    if (argument[1] == '-') {
      const std::string_view body = argument.substr(2);
      const std::size_t equals = body.find('=');
      // Without a '=' `equals` is npos and the name is the whole body. Only the first '=' splits:
      // `--rate=a=b` has the value "a=b".
      const std::string_view name = body.substr(0, equals);
      const std::size_t found = FindLong(specs, name);
      if (found == kNotFound) {
        Fail(line, OptionError::kUnknown, "--" + std::string(name));
        return line;
      }
      if (!specs[found].takes_value) {
        if (equals != std::string_view::npos) {
          Fail(line, OptionError::kUnwantedValue, "--" + std::string(name));
          return line;
        }
        line.options.push_back({found, {}});
      } else if (equals != std::string_view::npos) {
        line.options.push_back({found, body.substr(equals + 1)});
      } else if (i + 1 < argc) {
        // The next argument is taken whatever it looks like, even "--" or "-1", and the increment
        // keeps the loop from reading it again.
        line.options.push_back({found, argv[++i]});
      } else {
        Fail(line, OptionError::kMissingValue, "--" + std::string(name));
        return line;
      }
      continue;
    }
    // One or more letters: those without a value bundle; a letter that takes
    // one takes the rest of the argument, or the next argument.
    for (std::size_t at = 1; at < argument.size(); ++at) {
      const std::size_t found = FindLetter(specs, argument[at]);
      if (found == kNotFound) {
        Fail(line, OptionError::kUnknown, std::string("-") + argument[at]);
        return line;
      }
      if (!specs[found].takes_value) {
        line.options.push_back({found, {}});
        continue;
      }
      if (at + 1 < argument.size()) {
        line.options.push_back({found, argument.substr(at + 1)});
      } else if (i + 1 < argc) {
        line.options.push_back({found, argv[++i]});
      } else {
        Fail(line, OptionError::kMissingValue, std::string("-") + argument[at]);
        return line;
      }
      // The rest of the argument, or the next one, has been used as the value. In "-st4", s is
      // stored as a flag, t takes "4", and without this break the 4 would be looked up as a
      // letter.
      break;
    }
  }
  return line;
}

std::string OptionErrorText(const CommandLine& line) {
  // Only kInvalidValue and kRefused read `detail`, which Refuse fills in; kNone falls out of the
  // switch to the empty string.
  switch (line.error) {
    case OptionError::kUnknown:
      return "Unknown option: " + line.offender + ".";
    case OptionError::kMissingValue:
      return "Option " + line.offender + " needs a value.";
    case OptionError::kUnwantedValue:
      return "Option " + line.offender + " takes no value.";
    case OptionError::kInvalidValue:
      return "Invalid " + line.offender + " value: " + line.value + " (" + line.detail + ").";
    case OptionError::kRefused:
      return "Option " + line.offender + " " + line.detail + ".";
    case OptionError::kNone:
      break;
  }
  return {};
}

std::optional<int> ParseRate(std::string_view text) {
  int rate = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, rate);
  // from_chars takes a minus but no plus or leading blank, so "-8000" is read and then fails the
  // range. `stop != end` refuses text left over, as in "8000Hz", and a number too large for an int
  // comes back as an error.
  if (error != std::errc() || stop != end || rate < kMinRate || rate > kMaxRate)
    return std::nullopt;
  return rate;
}

// Built from the limits ParseRate tests, so the message follows when they change.
std::string RateWanted() {
  return "a whole number of Hz, " + std::to_string(kMinRate) + " to " + std::to_string(kMaxRate);
}

}  // namespace tool
