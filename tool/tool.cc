/*
 * Prints console lines through WriteText and WriteLine; ending the program is left to the caller.
 */
#include "tool/tool.h"

#include "console/console.h"

void PrintLine(std::string_view text) {
  WriteText(text);
  WriteLine();
}

int ReportFailure(std::string_view message) {
  PrintLine(message);
  return kExitFailure;
}
