// vup [--tolerance N] <infile> <outfile>; no argument, "?", "/?" or "--help"
// alone for the usage text, "--version" alone for the version.
//
// Exit status: 0 after a completed run, the usage text and the version, 2 after a
// wrong argument count or tolerance, 1 after every reported failure.
#include <optional>
#include <string_view>

#include "lib/console/console.h"
#include "programs/vup/core.h"
#include "programs/vup/run.h"
#include "programs/tool/tool.h"

int main(int argc, char** argv) {
  if (tool::AsksForVersion(argc, argv)) return tool::PrintVersion("vup");
  tool::StartTool(argc, argv);
  vup::ShowBanner();
  if (tool::AsksForUsage(argc, argv, tool::UsageWords::kHelpAndQuestionMarks)) {
    vup::ShowUsage();
    EndProgram(tool::kExitSuccess);
  }
  const int count = argc - 1;
  std::optional<std::uint8_t> tolerance = 0;
  if (count == 4 && std::string_view(argv[1]) == "--tolerance") {
    tolerance = vup::ParseTolerance(argv[2]);
    if (!tolerance) {
      vup::ShowInvalidTolerance();
      EndProgram(tool::kExitBadArguments);
    }
  } else if (count != 2) {
    tool::ShowInvalidParameters();
    EndProgram(tool::kExitBadArguments);
  }
  EndProgram(tool::ExitStatusOf(vup::RunVup(argv[count - 1], argv[count], *tolerance)));
}
