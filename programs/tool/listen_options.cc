// SPDX-License-Identifier: MIT
#include "programs/tool/listen_options.h"

#include <optional>
#include <string>

#include "programs/tool/tool.h"

namespace tool {

namespace {

// Puts the dashes back before the table's bare name, so a refusal shows the option as it is typed:
// "--listen-rate".
std::string Dashed(const OptionSpec& option) { return "--" + std::string(option.name); }

}  // namespace

ListenRequest TakeListenRequest(CommandLine& line, const ListenOptionIndices& indices) {
  // Refuse overwrites whatever error is set, so a line that already failed its parse must leave
  // here with its first error intact.
  if (!line.ok()) return {};
  const std::optional<std::string_view> name = line.Last(indices.listen);
  const std::optional<std::string_view> rate_text = line.Last(indices.listen_rate);
  ListenRequest request;
  // The rate is judged before the name is looked for, so `--listen-rate=0` without --listen is
  // reported as an invalid value, not as a missing --listen.
  if (rate_text) {
    const std::optional<int> rate = ParseRate(*rate_text);
    if (!rate) {
      line.Refuse(OptionError::kInvalidValue, Dashed(kListenRateOption), std::string(*rate_text),
                  RateWanted());
      return {};
    }
    if (!name) {
      line.Refuse(OptionError::kRefused, Dashed(kListenRateOption), {},
                  "needs " + Dashed(kListenOption));
      return {};
    }
    request.rate = *rate;
  }
  // The rate is still 0 here, since a rate without a name has returned above; -d without --listen
  // passes untouched.
  if (!name) return request;
  if (line.Has(indices.output_dir)) {
    line.Refuse(OptionError::kRefused, Dashed(kListenOption), {},
                "cannot be used with -d: it names one file");
    return {};
  }
  if (name->empty() || *name == "-") {
    line.Refuse(OptionError::kInvalidValue, Dashed(kListenOption), std::string(*name),
                "a file name; a WAV cannot go to standard output");
    return {};
  }
  // The value is the end of an argument, so it ends in argv's terminator.
  request.name = name->data();
  return request;
}

// With `audio_rate` the second line reads "(else the audio input's, else " and then the default.
void PrintListenOptions(std::string_view levels, bool audio_rate) {
  PrintLine("      --listen=FILE   also FILE, " + std::string(levels) + " as a 16-bit WAV");
  PrintLine(std::string("      --listen-rate=HZ  its rate (else ") +
            (audio_rate ? "the audio input's, else " : "") + std::to_string(kDefaultListenRate) +
            ")");
}

}  // namespace tool
