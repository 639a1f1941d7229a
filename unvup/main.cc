// unvup <infile> <outfile>, or no argument, "?" or "/?" for the usage text.
#include <cstring>

#include "console/console.h"
#include "unvup/unvup.h"

int main(int argc, char** argv) {
  StartUnvup();
  const int count = argc - 1;
  if (count == 0) ShowUsage();
  if (count == 1 && (std::strcmp(argv[1], "?") == 0 || std::strcmp(argv[1], "/?") == 0))
    ShowUsage();
  if (count != 2) {
    ShowInvalidParameters();
    EndProgram(kExitBadArguments);
  }
  UnvupFile(argv[1], argv[2]);
  EndProgram(kExitSuccess);
}
