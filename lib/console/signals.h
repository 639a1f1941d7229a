// SPDX-License-Identifier: MIT
// Signals and job control: the console's handlers and their installers.
//
//   SIGINT               only the break flag; the main line acts on it
//   ending signals       the run shut down (the last frame where safe, keys
//                        and modes given back, the transcript written), then
//                        the program ends by the same signal
//   SIGTSTP              a late answer awaited, the last frame, the modes
//                        given back, then the stop itself
//   SIGCONT              the run modes again, in the foreground; the main line
//                        looks whether the terminal still shows the run
//   SIGWINCH             only the flag; the main line looks at the size once
//                        the resizes have settled
//
// Handler audit. The handlers call only async-signal-safe functions: write,
// read, poll, tcsetattr, tcflush, tcgetpgrp, getpgrp, sigprocmask, sigaction,
// signal, raise, clock_gettime, and ioctl for TIOCSTI (not in POSIX's list,
// but a plain system call with no library state). They allocate nothing and
// take no lock; the data they read or write is the run state (run_state.h):
// flags of volatile sig_atomic_t and fixed arrays (the screen's cells, the
// renderer's buffer, the transcript's scrolled rows, the scanner's keys) that
// the main line never reallocates. While the main line is inside a console
// operation (busy), a handler touches neither the screen nor the renderer,
// whose contents may be half changed, and writes only the transcript, whose
// rows are complete before they are counted.
#ifndef CONSOLE_SIGNALS_H_
#define CONSOLE_SIGNALS_H_

// SIGINT (without SA_RESTART, so that a break interrupts a blocked open,
// read or write) and every catchable signal whose default action ends the
// program; each only where its action is the default.
void InstallSignals();
// The run modes belong on the terminal from now on: put back around a stop,
// applied again on every continue in the foreground.
void KeepModesAcrossStops();
void WatchResizes();

// Ends the program by `sig` as its default action does; the status of an
// exit by 128 + sig should the signal not end it.
[[noreturn]] void EndBySignal(int sig);

#endif  // CONSOLE_SIGNALS_H_
