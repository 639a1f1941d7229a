// SPDX-License-Identifier: MIT
// unvup <infile> <outfile>; no argument, "?", "/?" or "--help" alone for the
// usage text, "--version" alone for the version.
//
// Exit status: 0 after a completed run, the usage text and the version, 2 after a
// wrong argument count, 1 after every reported failure.
#include "lib/console/console.h"
#include "programs/tool/diagnostics.h"
#include "programs/tool/tool.h"
#include "programs/unvup/run.h"

int main(int argc, char** argv) {
  if (tool::AsksForVersion(argc, argv)) return tool::PrintVersion("unvup");
  tool::SetProgramName("unvup");
  tool::StartTool(argc, argv);
  unvup::ShowBanner();
  if (tool::AsksForUsage(argc, argv, tool::UsageWords::kHelpAndQuestionMarks)) {
    unvup::ShowUsage();
    EndProgram(tool::kExitSuccess);
  }
  if (argc - 1 != 2) {
    tool::ShowInvalidParameters();
    EndProgram(tool::kExitBadArguments);
  }
  tool::EndRun(unvup::RunUnvup(argv[1], argv[2]));
}
