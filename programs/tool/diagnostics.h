// SPDX-License-Identifier: MIT
// The lines a tool writes on standard error, in the GNU form, beside what its
// screen shows, so that a script's log ties every failure to its file:
//   SetProgramName      the name the lines begin with
//   SetQuietDiagnostics whether the lines go out even on the terminal
//   Diagnose            "normify: NAME: reason"
//   Warn                "normify: text"
//   SystemReason        the system's text for an error number
// A line is left out when standard error is the controlling terminal that
// the screen is drawn on, which shows the message already (unless the run is
// quiet and draws nothing).
#ifndef TOOL_DIAGNOSTICS_H_
#define TOOL_DIAGNOSTICS_H_

#include <sys/stat.h>

#include <string>
#include <string_view>

namespace tool {

// `name` must outlive the program ("normify").
void SetProgramName(std::string_view name);

// true for a quiet run (-q): the screen is drawn nowhere, so every line goes
// to standard error whatever it is.
void SetQuietDiagnostics(bool quiet);
// Whether the run is quiet (-q), as last set.
bool QuietDiagnostics();

// From here on no line goes to standard error when it is `file` (same
// device and inode; character devices never count): a run's input or output
// never receives one.
void KeepDiagnosticsOutOf(const struct stat& file);

// "PROGRAM: NAME: REASON" on a line of standard error.
void Diagnose(std::string_view name, std::string_view reason);

// "PROGRAM: TEXT" on a line of standard error, for what concerns no file.
void Warn(std::string_view text);

// strerror's text for `error` ("No such file or directory").
std::string SystemReason(int error);

}  // namespace tool

#endif  // TOOL_DIAGNOSTICS_H_
