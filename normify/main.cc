// NORMIFY <infile> <outfile> [signed]: rescales a sample file of 8-bit samples
// onto the 64 player levels.
//
// Exit status: 0 after a conversion and after the usage text for no
// arguments, 2 after a wrong argument count, 1 after every reported failure.
#include <string_view>

#include "console/console.h"
#include "fileio/fileio.h"
#include "normify/conversion.h"
#include "normify/frame.h"
#include "tool/tool.h"

namespace {

[[noreturn]] void Fail(std::string_view message) { EndProgram(ReportFailure(message)); }

}  // namespace

int main(int argc, char** argv) {
  IgnoreBrokenPipes();
  StartConsole();
  ResetTextAttribute();
  ShowBanner();

  const int count = argc - 1;
  if (count != 2 && count != 3) {
    ShowUsage(count != 0);
    EndProgram(count == 0 ? kExitSuccess : kExitBadArguments);
  }
  const char* input_name = argv[1];
  const char* output_name = argv[2];
  BuildConversionTable(count == 3 && IsSignedKeyword(argv[3]));

  const int input_fd = OpenInputFile(input_name);
  if (input_fd < 0) Fail("Input sample file not found.");
  int output_fd = -1;
  switch (CreateOutputFile(output_name, input_fd, &output_fd)) {
    case CreateResult::kCreated:
      break;
    case CreateResult::kFailed:
      CloseFile(input_fd);
      Fail("Cannot open output file");
    case CreateResult::kSameAsInput:
      CloseFile(input_fd);
      Fail("Input and output are the same file.");
  }
  const ConversionResult result = ConvertSampleFile(input_fd, output_fd);
  EndProgram(result == ConversionResult::kConverted ? kExitSuccess : kExitFailure);
}
