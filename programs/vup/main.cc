// SPDX-License-Identifier: MIT
// vup [-q] [--tolerance N] <infile> <outfile> (or -d DIR <infile>...), the option also as
// --tolerance=N or -t N, before, between or after the names (`--` ends the options); no argument,
// "?", "/?" or "--help" alone for the usage text, "--version" alone for the version.
//
// Exit status: 0 after a completed run, the usage text and the version, 2 after a
// wrong argument count, option or tolerance, 1 after every reported failure.
#include <optional>
#include <string_view>

#include "lib/console/console.h"
#include "programs/tool/batch.h"
#include "programs/tool/diagnostics.h"
#include "programs/tool/options.h"
#include "programs/tool/tool.h"
#include "programs/vup/options.h"
#include "programs/vup/run.h"

namespace {

enum Option : std::size_t { kToleranceOption, kQuiet, kHelp, kOutputDir, kListen, kListenRate };
constexpr tool::OptionSpec kOptions[] = {
    {"tolerance", 't', true},  {"quiet", 'q', false}, {"help", 'h', false},
    {"output-dir", 'd', true}, tool::kListenOption,   tool::kListenRateOption,
};

}  // namespace

int main(int argc, char** argv) {
  if (tool::AsksForVersion(argc, argv)) return tool::PrintVersion("vup");
  tool::SetProgramName("vup");
  tool::CommandLine line = tool::ParseCommandLine(argc, argv, kOptions);
  const tool::ListenRequest listen =
      tool::TakeListenRequest(line, {kListen, kListenRate, kOutputDir});
  tool::StartTool(argc, argv, line.ok() && line.Has(kQuiet));
  vup::ShowBanner();
  if (line.ok() && line.Has(kHelp)) {
    vup::ShowHelp();
    EndProgram(tool::kExitSuccess);
  }
  if (tool::AsksForUsage(argc, argv, tool::UsageWords::kHelpAndQuestionMarks)) {
    vup::ShowUsage();
    EndProgram(tool::kExitSuccess);
  }
  if (!line.ok()) {
    tool::ShowOptionError(line);
    vup::ShowUsage();
    EndProgram(tool::kExitBadArguments);
  }
  std::optional<std::uint8_t> tolerance = 0;
  if (const auto text = line.Last(kToleranceOption)) tolerance = vup::ParseTolerance(*text);
  if (!tolerance) {
    vup::ShowInvalidTolerance();
    EndProgram(tool::kExitBadArguments);
  }
  if (const auto folder = line.Last(kOutputDir); folder && !line.operands.empty()) {
    tool::EndWithBatch(*folder, line.operands, ".vup", [&](const char* input, const char* output) {
      return vup::RunVup(input, output, *tolerance);
    });
  }
  if (line.operands.size() != 2 || line.Has(kOutputDir)) {
    tool::ShowInvalidParameters();
    EndProgram(tool::kExitBadArguments);
  }
  // Operands point into argv, whose strings end where they do.
  tool::EndRun(vup::RunVup(line.operands[0].data(), line.operands[1].data(), *tolerance, listen));
}
