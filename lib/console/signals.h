// SPDX-License-Identifier: MIT
// Signals and job control: the flags the handlers set, and the installers.
//
//   SIGINT            the break flag; the main line acts on it
//   SIGWINCH          the resize flag; the main line looks at the size once
//                     the resizes have settled
//   SIGCONT           the continue flag, after the console's own work for a
//                     continue (the run modes again, and whether the stop was
//                     one the run never saw)
//   SIGTSTP           the console's work before a stop, then the stop itself
//   ending signals    the console's shutdown, then the end by the same signal
//
// The work done in a handler beyond a flag is the console's, handed to the
// installers as plain functions; this file knows nothing of the terminal or
// the screen. Every such function must be async-signal-safe.
#ifndef CONSOLE_SIGNALS_H_
#define CONSOLE_SIGNALS_H_

#include <csignal>

// Set by the handlers, taken (cleared) by the main line; in storage that
// never moves.
struct SignalFlags {
  volatile sig_atomic_t break_pending = 0;  // Ctrl-C
  volatile sig_atomic_t resized = 0;        // SIGWINCH
  volatile sig_atomic_t continued = 0;      // SIGCONT
  // Set with `continued` when the terminal's modes were no longer the run's:
  // the run was stopped by a signal it never saw (SIGSTOP), and the shell put
  // its own modes back meanwhile.
  volatile sig_atomic_t stopped_unseen = 0;
};

SignalFlags& Signals();

// SIGINT (without SA_RESTART, so that a break interrupts a blocked open,
// read or write) and every catchable signal whose default action ends the
// program, each only where its action is the default. `on_ending` runs in the
// handler of an ending signal before the program ends by it.
void InstallSignals(void (*on_ending)());

// Job control for a run that keeps the run modes: `before_stop` runs in the
// SIGTSTP handler before the stop; `after_continue` in the SIGCONT handler,
// returning true when it found the run modes gone from the terminal.
void KeepModesAcrossStops(void (*before_stop)(), bool (*after_continue)());
void WatchResizes();

// Ends the program by `sig` as its default action does; the status of an
// exit by 128 + sig should the signal not end it.
[[noreturn]] void EndBySignal(int sig);

#endif  // CONSOLE_SIGNALS_H_
