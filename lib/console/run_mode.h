// SPDX-License-Identifier: MIT
// The run's mode and the one table of how it may change. Every change goes
// through ChangeRunMode, which checks the table: an impossible change is a
// bug, stopped in a debug build (assert) and left as it was otherwise.
//
//   mode          what draws                       may become
//   ------------  -------------------------------  -----------------------------
//   not started   nothing                          on terminal: the start on a
//                                                    terminal that answered;
//                                                  in memory: every other start
//   on terminal   the renderer, on the terminal    stopped: a stop, a continue
//                 this run owns and shows            after a stop it never saw,
//                                                    a resize that changed the
//                                                    size, a screen another run
//                                                    printed on the terminal;
//                                                  shut down
//   stopped       nothing until a frame in the     on terminal: that frame asks
//                 foreground draws the run again     where the cursor stands and
//                                                    draws the run again;
//                                                  shut down (also in the
//                                                    background)
//   in memory     the transcript, at the end       shut down
//                 (no terminal, the background,
//                 TERM=dumb, another run owns the
//                 terminal, no answer in time)
//   shut down     nothing, ever again              -
//
// A run in memory may still own the terminal (TERM=dumb, no answer to the
// position question) and keep the run modes on it; a run started in the
// background takes the terminal, if it is free, once a frame finds it in the
// foreground. Neither changes the mode.
#ifndef CONSOLE_RUN_MODE_H_
#define CONSOLE_RUN_MODE_H_

#include <csignal>

enum RunMode : sig_atomic_t { kNotStarted, kOnTerminal, kStopped, kInMemory, kShutDown };
constexpr int kRunModeCount = 5;

// Whether the table lets `from` become `to`; a mode never "becomes" itself.
bool RunModeMayChange(RunMode from, RunMode to);

// The mode, written by the main line and by signal handlers (a stop, an
// ending signal), so held where a handler may read and write it.
class RunModeHolder {
 public:
  RunMode mode() const { return static_cast<RunMode>(mode_); }
  // `to` when the table allows it; false (and no change) when it does not.
  // Async-signal-safe.
  bool Change(RunMode to);

 private:
  volatile sig_atomic_t mode_ = kNotStarted;
};

#endif  // CONSOLE_RUN_MODE_H_
