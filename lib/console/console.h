// SPDX-License-Identifier: MIT
// The console: text, numbers and a cursor on a character screen, the same for
// both tools whatever displays it.
//
// Columns and rows count from 1 at the top left. Every operation applies the
// character rules (rules.h) to a screen of cells in memory. The display is the
// controlling terminal when the tool runs in its foreground and it answers the
// cursor-position question: it gets the screen's changes about 30 times a
// second and at every end. Otherwise the screen stays in memory (80 x 25) and
// its rows are written to standard output when the program ends.
//
// One terminal, one drawer: a run that starts while another draws on the
// same terminal leaves it alone and draws in memory.
//
// Ctrl-C only sets a flag; the next output of text, or a file operation it
// interrupts, writes "^C" and a line end, puts everything back and ends the
// program by SIGINT, so that a shell reports status 130 and leaves a loop.
#ifndef CONSOLE_CONSOLE_H_
#define CONSOLE_CONSOLE_H_

#include <csignal>
#include <cstdint>
#include <string_view>

#include "lib/real6/real6.h"

// kMemory: the memory screen whatever the terminal, its transcript on
// standard output at the end (for a text meant to be piped, such as --help).
enum class ConsoleDisplay { kAny, kMemory };
void StartConsole(ConsoleDisplay display = ConsoleDisplay::kAny);
void ResetTextAttribute();

// width - length blanks when positive, then the characters.
void WriteText(std::string_view s, std::int16_t width = 0);
void WriteText(char c, std::int16_t width = 0);
// Right-aligned in `width` columns, never cut.
void WriteInteger(std::int64_t value, std::int16_t width);
void WriteFixed(const Real6& value, std::int16_t width, std::int16_t decimals);
void WriteScientific(const Real6& value);
// Carriage return, then line feed.
void WriteLine();

// Ignored when the position lies outside the window.
void MoveCursor(std::uint8_t column, std::uint8_t row);
std::uint8_t CursorColumn();
std::uint8_t CursorRow();

// Every way out of a tool goes through here (or through RuntimeError): the
// memory screen's transcript is written and the terminal's settings are put
// back before the process exits with `status`.
[[noreturn]] void EndProgram(int status);

// Whether a text drawn now would be seen: a frame is due (at most about 30 a
// second, on the terminal and in memory alike) or a Ctrl-C waits for the next
// text. A run that draws a progress text only when this says so, and always
// its last one, ends with the same screen, provided that each text it skips
// is covered by a later one; only where nobody could have seen them are the
// skipped texts missing.
bool TextShowsNow();

// Where the memory screen's transcript goes at the end: standard output
// unless moved here; a negative `fd` leaves it out.
void MoveTranscript(int fd);

// Writes the transcript / restores the terminal without exiting; safe to call
// more than once and before StartConsole.
void ShutDownConsole();

// Ctrl-C: the flag its handler sets (in storage that never moves, for the
// file layer to see while a call is blocked), and whether it is set.
const volatile sig_atomic_t* BreakFlag();
bool BreakPending();
// Acts on the Ctrl-C now, wherever the run stands: "^C", a line end, the
// console shut down as at every end, then the end by SIGINT.
[[noreturn]] void EndByBreak();
// The frame that is pending, on the terminal now: before a call that may wait
// on a file, so that the screen shows where the tool waits.
void ShowPendingFrame();

// `cleanup` runs once just before the console ends the process by a signal
// (a Ctrl-C acted upon, an ending signal), after the screen and the modes are
// put back; it may run inside a signal handler, so it must be
// async-signal-safe (unlink of names held in storage that never moves).
void SetSignalEndCleanup(void (*cleanup)());

#endif  // CONSOLE_CONSOLE_H_
