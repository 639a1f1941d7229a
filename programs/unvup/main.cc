// SPDX-License-Identifier: MIT
// unvup [-q] <infile> <outfile>, or unvup [-q] -d DIR <infile>..., options before, between or after
// the names
// (`--` ends them); no argument, "?" or "/?" alone for the usage text,
// "--help" or "-h" for it with the options, "--version" alone for the
// version.
//
// Exit status: 0 after a completed run, the usage text and the version, 2 after a
// wrong argument count or option, 1 after every reported failure.
#include <cstddef>

#include "lib/console/console.h"
#include "programs/tool/batch.h"
#include "programs/tool/diagnostics.h"
#include "programs/tool/options.h"
#include "programs/tool/tool.h"
#include "programs/unvup/run.h"

namespace {

enum Option : std::size_t { kQuiet, kHelp, kOutputDir, kListen, kListenRate };
constexpr tool::OptionSpec kOptions[] = {
    {"quiet", 'q', false}, {"help", 'h', false},    {"output-dir", 'd', true},
    tool::kListenOption,   tool::kListenRateOption,
};

}  // namespace

int main(int argc, char** argv) {
  if (tool::AsksForVersion(argc, argv)) return tool::PrintVersion("unvup");
  tool::CommandLine line = tool::ParseCommandLine(argc, argv, kOptions);
  const tool::ListenRequest listen =
      tool::TakeListenRequest(line, {kListen, kListenRate, kOutputDir});
  tool::SetProgramName("unvup");
  tool::StartTool(argc, argv, line.ok() && line.Has(kQuiet));
  unvup::ShowBanner();
  if (line.ok() && line.Has(kHelp)) {
    unvup::ShowHelp();
    EndProgram(tool::kExitSuccess);
  }
  if (tool::AsksForUsage(argc, argv, tool::UsageWords::kHelpAndQuestionMarks)) {
    unvup::ShowUsage();
    EndProgram(tool::kExitSuccess);
  }
  if (!line.ok()) {
    tool::ShowOptionError(line);
    unvup::ShowUsage();
    EndProgram(tool::kExitBadArguments);
  }
  if (const auto folder = line.Last(kOutputDir); folder && !line.operands.empty()) {
    tool::EndWithBatch(*folder, line.operands, ".smp", [](const char* input, const char* output) {
      return unvup::RunUnvup(input, output);
    });
  }
  if (line.operands.size() != 2 || line.Has(kOutputDir)) {
    tool::ShowInvalidParameters();
    EndProgram(tool::kExitBadArguments);
  }
  // Operands point into argv, whose strings end where they do.
  tool::EndRun(unvup::RunUnvup(line.operands[0].data(), line.operands[1].data(), listen));
}
