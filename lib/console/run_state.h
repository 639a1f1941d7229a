// SPDX-License-Identifier: MIT
// The console's run state, in one place for the three parts that share it:
// terminal.cc (the terminal device), signals.cc (installers and handlers)
// and console.cc (start, frames, shutdown, the operations).
//
// The states of a run and what moves between them:
//
//   state        what draws                       left by
//   -----------  -------------------------------  ------------------------------
//   not started  nothing                          StartConsole: terminal or memory
//   terminal     the renderer, on the terminal    a stop (SIGTSTP), a continue or
//                this run owns and shows           a resize that changed what the
//                                                   terminal shows: stopped;
//                                                   ShutDown: shut down
//   memory       the transcript, at the end       ShutDown: shut down
//                (no terminal, the background,
//                TERM=dumb, another run owns the
//                terminal, no answer in time)
//   stopped      nothing until a frame in the     that frame asks where the
//                foreground draws the run again    cursor stands and draws the
//                                                   run again: terminal;
//                                                   ShutDown (also in the
//                                                   background): shut down
//   shut down    nothing, ever again              -
//
// Beside the state: a run in memory may still own the terminal (TERM=dumb, or
// no answer to the position question) and then keeps the run modes on it; a
// run started in the background takes the terminal, if it is free, once it
// finds itself in the foreground (modes_in_foreground).
//
// The fields that handlers write or read while the main line runs are
// volatile sig_atomic_t; everything a handler reads lives here, in storage
// that never moves.
#ifndef CONSOLE_RUN_STATE_H_
#define CONSOLE_RUN_STATE_H_

#include <csignal>

#include <termios.h>

#include "lib/console/position.h"
#include "lib/console/renderer.h"
#include "lib/console/rules.h"
#include "lib/console/screen.h"
#include "lib/console/transcript.h"

enum RunMode : sig_atomic_t { kNotStarted, kOnTerminal, kInMemory, kStopped, kShutDown };

struct RunState {
  volatile sig_atomic_t mode = kNotStarted;
  // Inside a console operation or the shutdown: handlers leave the screen and
  // the renderer alone.
  volatile sig_atomic_t busy = 0;

  // The terminal device (terminal.cc).
  int tty = -1;                     // the controlling terminal (/dev/tty), for what is written
  int device = -1;                  // its own device node, non-blocking: the lock, and every read
  volatile sig_atomic_t owner = 0;  // this run holds the terminal's lock
  struct termios saved_modes {};    // the modes before the run, to give back
  struct termios run_modes {};
  volatile sig_atomic_t modes_wanted = 0;  // the run modes belong on the terminal
  volatile sig_atomic_t modes_on = 0;      // and are on it now
  // Started in the background: the terminal is taken, if it is free, once a
  // frame finds the run in the foreground (`fg` sends no signal).
  volatile sig_atomic_t modes_in_foreground = 0;
  // The position question waits for its answer until answer_deadline
  // (monotonic nanoseconds); keys read meanwhile are in the scanner.
  volatile sig_atomic_t answer_pending = 0;
  long long answer_deadline = 0;
  AnswerScanner scanner;

  // Set by handlers (signals.cc), taken by the main line.
  volatile sig_atomic_t break_pending = 0;  // Ctrl-C
  volatile sig_atomic_t continued = 0;      // SIGCONT while on the terminal
  volatile sig_atomic_t resized = 0;        // SIGWINCH
  long long resize_settles = 0;             // a resize is drawn once none came for a while
  bool resize_waiting = false;

  // The screen and its displays.
  Screen screen;
  CharacterRules rules;
  Transcript transcript;
  TerminalRenderer renderer;
  TerminalView view;      // the terminal as last asked
  int transcript_fd = 1;  // standard output unless the tool moves it
  volatile sig_atomic_t transcript_written = 0;
  long long last_frame = 0;
  long long last_text_shown = 0;  // TextShowsNow on the memory screen
};

extern RunState g_run;

// console.cc, for the handlers: the screen's last frame where it is safe, the
// keys and the modes given back, the transcript written; once.
void ShutDownRun();
// The frame that stands before a stop.
void FrameBeforeStop();

long long NowNanos();

#endif  // CONSOLE_RUN_STATE_H_
