// SPDX-License-Identifier: MIT
// How a tool reports a runtime error of the real arithmetic (200 division by
// zero, 205 floating point overflow, 207 invalid floating point operation):
// StartTool installs ReportRuntimeError as real6's handler.
#ifndef TOOL_RUNTIME_ERROR_H_
#define TOOL_RUNTIME_ERROR_H_

#include <string>

namespace tool {

// "Runtime error NNN at LOCATION." followed by CR LF; the location is the
// code address that raised the error.
std::string RuntimeErrorText(int code, const void* location);

// Ends the console as every exit does (transcript written, terminal restored),
// then writes RuntimeErrorText to standard output and exits with `code`.
[[noreturn]] void ReportRuntimeError(int code, const void* location);

}  // namespace tool

#endif  // TOOL_RUNTIME_ERROR_H_
