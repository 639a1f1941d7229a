// SPDX-License-Identifier: MIT
// normify [-q] [--raw] [--rate HZ] [--signed] <infile> <outfile> [signed],
// or normify [options] -d DIR <infile>...:
// rescales a sample file of 8-bit samples, or the sound of an audio file,
// onto the 64 player levels.
//
// Exit status: 0 after a conversion, after the usage text (no arguments,
// or --help / -h, which add the options) and after --version alone, 2 after a wrong argument count
// or option, 1 after every reported failure.
#include <cstddef>
#include <optional>
#include <string_view>

#include "lib/console/console.h"
#include "programs/normify/core.h"
#include "programs/normify/run.h"
#include "programs/tool/batch.h"
#include "programs/tool/diagnostics.h"
#include "programs/tool/options.h"
#include "programs/tool/tool.h"

namespace {

enum Option : std::size_t { kRate, kRaw, kSigned, kQuiet, kHelp, kOutputDir, kListen, kListenRate };
constexpr tool::OptionSpec kOptions[] = {
    {"rate", '\0', true},  {"raw", '\0', false},    {"signed", 's', false},
    {"quiet", 'q', false}, {"help", 'h', false},    {"output-dir", 'd', true},
    tool::kListenOption,   tool::kListenRateOption,
};

}  // namespace

int main(int argc, char** argv) {
  if (tool::AsksForVersion(argc, argv)) return tool::PrintVersion("normify");
  tool::SetProgramName("normify");
  tool::CommandLine line = tool::ParseCommandLine(argc, argv, kOptions);
  const tool::ListenRequest listen =
      tool::TakeListenRequest(line, {kListen, kListenRate, kOutputDir});
  tool::StartTool(argc, argv, line.ok() && line.Has(kQuiet));
  ResetTextAttribute();
  normify::ShowBanner();
  if (argc <= 1) {
    normify::ShowUsage(false);
    EndProgram(tool::kExitSuccess);
  }
  if (line.ok() && line.Has(kHelp)) {
    normify::ShowHelp();
    EndProgram(tool::kExitSuccess);
  }
  if (!line.ok()) {
    normify::ShowRefusedOption(line);
    EndProgram(tool::kExitBadArguments);
  }
  const std::size_t count = line.operands.size();
  const std::optional<std::string_view> folder = line.Last(kOutputDir);
  if (folder ? count == 0 : count != 2 && count != 3) {
    normify::ShowUsage(true);
    EndProgram(tool::kExitBadArguments);
  }
  normify::RunRequest request;
  if (const std::optional<std::string_view> rate_text = line.Last(kRate)) {
    const std::optional<int> rate = tool::ParseRate(*rate_text);
    if (!rate) {
      normify::ShowInvalidRate(*rate_text);
      EndProgram(tool::kExitBadArguments);
    }
    request.rate = *rate;
  }
  request.force_raw = line.Has(kRaw);
  request.listen = listen;
  if (folder) {
    // Every operand is an input; --signed applies to all of them.
    request.mask = normify::ConversionMask(line.Has(kSigned));
    tool::EndWithBatch(*folder, line.operands, ".smp", [&](const char* input, const char* output) {
      return normify::RunNormify(input, output, request);
    });
  }
  const bool keyword = count == 3 && normify::IsSignedKeyword(line.operands[2]);
  if (count == 3 && !keyword) normify::WarnNotTheKeyword(line.operands[2]);
  const bool signed_input = line.Has(kSigned) || keyword;
  request.mask = normify::ConversionMask(signed_input);
  // The operands are whole arguments, so each ends in argv's terminator.
  tool::EndRun(normify::RunNormify(line.operands[0].data(), line.operands[1].data(), request));
}
