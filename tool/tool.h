// What the tools do alike: their exit statuses and how a line or a failure's
// message is printed on the console.
#ifndef TOOL_TOOL_H_
#define TOOL_TOOL_H_

#include <string_view>

constexpr int kExitSuccess = 0;       // a completed run, or the usage text
constexpr int kExitFailure = 1;       // every failure the tool reports
constexpr int kExitBadArguments = 2;  // "Invalid number of parameters."

// The text at the cursor, then a line end.
void PrintLine(std::string_view text);

// The failure's message on a line of its own at the cursor; returns
// kExitFailure for the caller to end with.
int ReportFailure(std::string_view message);

#endif  // TOOL_TOOL_H_
