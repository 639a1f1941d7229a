#include "normify/frame.h"

#include "console/console.h"
#include "strutil/strutil.h"
#include "tool/tool.h"

namespace {

constexpr std::string_view kUsage[] = {
    "Syntax: NORMIFY <infile> <outfile> [signed]",
    "",
    "        <infile>  - input file to be fixed",
    "        <outfile> - output (fixed amplitude) file (non-vupped)",
    "",
    " Optional parameter \"signed\" makes NORMIFY to treat input file bytes",
    " as short integers.",
    "",
};

static_assert(kBannerLine.size() <= 79);

}  // namespace

void ShowBanner() {
  WriteLine();
  PrintLine(kBannerLine);
  PrintLine(kBannerSubtitle);
  WriteLine();
}

void ShowUsage(bool wrong_count) {
  if (wrong_count) {
    PrintLine("Invalid number of parameters.");
    WriteLine();
  }
  for (std::string_view line : kUsage) PrintLine(line);
}

bool IsSignedKeyword(std::string_view argument) {
  // A longer argument cannot be the keyword; keep it out of the short string
  // so that cutting it to 255 characters cannot make it one.
  if (argument.size() > kShortStrCapacity) return false;
  return UpCaseStr(StrFrom(argument)).view() == "SIGNED";
}
