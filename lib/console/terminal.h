// SPDX-License-Identifier: MIT
// The terminal device: the controlling terminal opened and owned, its modes
// taken, changed and given back, the foreground test, the position question
// and its answer, and the keys read meanwhile handed back. Everything here
// works on the run state (run_state.h) and, but for OpenTerminal and
// OwnTerminal, may run in a signal handler.
//
// One terminal, one drawer: a run owns the terminal by an advisory lock
// (flock) on a descriptor of the terminal's own device node (/dev/pts/N, not
// /dev/tty, whose node every terminal shares), taken without waiting and held
// until the process ends. Only the owner changes modes, asks the question or
// reads keys; a run that finds the lock taken leaves the terminal alone.
//
// Every read of the terminal is bounded by poll with the time left, on a
// non-blocking descriptor, so no read waits past its deadline whatever another
// process does to the modes or takes from the input.
#ifndef CONSOLE_TERMINAL_H_
#define CONSOLE_TERMINAL_H_

#include "lib/console/renderer.h"

// The position question's answer is waited for this long at the start; one
// that comes later is still looked for, and thrown away, for kLateAnswerMillis
// more (also at the end and before a stop, so that it never reaches the
// shell), after which the terminal is read no more.
constexpr int kPositionAnswerMillis = 500;
constexpr int kLateAnswerMillis = 1000;

// Opens /dev/tty for writing; false when there is no controlling terminal.
bool OpenTerminal();
// Takes the terminal's lock, without waiting; false when another run holds
// it or the terminal's device node cannot be found or opened. Once taken it
// stays until the process ends.
bool OwnTerminal();

// The run is in the terminal's foreground process group.
bool InForeground();

// The owner's modes: the present ones saved and the run modes derived (no
// echo, no canonical input, no echoed control characters, NOFLSH); false
// when they cannot be read.
bool TakeModes();
void ApplyRunModes();
// The saved modes back, when the run modes are on.
void RestoreModes();

// The size the driver reports; false for none (or 0 x 0).
bool DriverSize(int* columns, int* rows);

// Asks where the cursor stands (and, when the driver reports no size, how
// large the terminal is) and waits for the answer until the question is
// `wait_millis` old; false when none came, which then stays pending until
// g_run.answer_deadline. `view` gets the answer, 0-based.
bool AskTerminal(TerminalView* view, int wait_millis);

// A pending answer looked for until `deadline` (monotonic nanoseconds, 0: what
// is there now); once it came, or the answer's own deadline has passed, or
// the keys read meanwhile fill the scanner, the keys are handed back and
// nothing more is read.
void LookForLateAnswer(long long deadline);

// Keys read while looking for an answer back into the terminal's input, where
// the system allows it (TIOCSTI), and thrown away otherwise.
void ReturnKeys();
// Keys typed ahead thrown away (at a break).
void DiscardInput();

#endif  // CONSOLE_TERMINAL_H_
