// NORMIFY <infile> <outfile> [signed]: rescales a sample file of 8-bit samples
// onto the 64 player levels.
//
// Exit status: 0 after a conversion, after the usage text (no arguments,
// or --help alone) and after --version alone, 2 after a wrong argument count,
// 1 after every reported failure.
#include <cstdint>

#include "lib/console/console.h"
#include "programs/normify/core.h"
#include "programs/normify/run.h"
#include "programs/tool/tool.h"

int main(int argc, char** argv) {
  if (tool::AsksForVersion(argc, argv)) return tool::PrintVersion("normify");
  tool::StartTool(argc, argv);
  ResetTextAttribute();
  normify::ShowBanner();
  if (tool::AsksForUsage(argc, argv, tool::UsageWords::kHelp)) {
    normify::ShowUsage(false);
    EndProgram(tool::kExitSuccess);
  }
  const int count = argc - 1;
  if (count != 2 && count != 3) {
    normify::ShowUsage(true);
    EndProgram(tool::kExitBadArguments);
  }
  const bool signed_input = count == 3 && normify::IsSignedKeyword(argv[3]);
  const std::uint8_t mask = normify::ConversionMask(signed_input);
  EndProgram(tool::ExitStatusOf(normify::RunNormify(argv[1], argv[2], mask)));
}
