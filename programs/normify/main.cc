// NORMIFY <infile> <outfile> [signed]: rescales a sample file of 8-bit samples
// onto the 64 player levels.
//
// Exit status: 0 after a conversion and after the usage text (no arguments,
// or --help alone), 2 after a wrong argument count, 1 after every reported
// failure.
#include "lib/console/console.h"
#include "programs/normify/core.h"
#include "programs/normify/run.h"
#include "programs/tool/tool.h"

int main(int argc, char** argv) {
  StartTool(argc, argv);
  ResetTextAttribute();
  ShowBanner();
  if (AsksForUsage(argc, argv, UsageWords::kHelp)) {
    ShowUsage(false);
    EndProgram(kExitSuccess);
  }
  const int count = argc - 1;
  if (count != 2 && count != 3) {
    ShowUsage(true);
    EndProgram(kExitBadArguments);
  }
  const bool signed_input = count == 3 && IsSignedKeyword(argv[3]);
  EndProgram(ExitStatusOf(RunNormify(argv[1], argv[2], ConversionMask(signed_input))));
}
