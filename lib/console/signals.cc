// SPDX-License-Identifier: MIT
#include "lib/console/signals.h"

#include <cerrno>
#include <csignal>

#include <unistd.h>

#include "lib/console/run_state.h"
#include "lib/console/terminal.h"

namespace {

// sigaction, signal, raise and sigprocmask fail only for an invalid signal
// number or set, and none of these can be reported from a handler anyway.
void Install(int sig, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(sig, &action, nullptr);
}

// Only where the signal's action is the default: one the tool inherited as
// ignored (nohup, a background job of a shell without job control) stays
// ignored, and a sanitizer's own handlers stay in place.
void InstallOverDefault(int sig, void (*handler)(int), int flags) {
  struct sigaction current;
  if (sigaction(sig, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return;
  Install(sig, handler, flags);
}

void OnBreak(int) { g_run.break_pending = 1; }

void OnEndingSignal(int sig) {
  ShutDownRun();
  EndBySignal(sig);
}

void OnStop(int) {
  const int saved_errno = errno;
  // An answer on its way would reach the shell while the run is stopped.
  LookForLateAnswer(g_run.answer_deadline);
  FrameBeforeStop();
  RestoreModes();
  signal(SIGTSTP, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(SIGTSTP);
  // Continued: SIGCONT has done the rest.
  Install(SIGTSTP, OnStop, SA_RESTART);
  errno = saved_errno;
}

void OnContinue(int) {
  const int saved_errno = errno;
  // On every continue in the foreground, also after a SIGSTOP that the run
  // never saw, and while the start still waits for its answer.
  if (g_run.modes_wanted && InForeground()) ApplyRunModes();
  if (g_run.mode == kOnTerminal) g_run.continued = 1;
  errno = saved_errno;
}

void OnResize(int) { g_run.resized = 1; }

}  // namespace

void InstallSignals() {
  InstallOverDefault(SIGINT, OnBreak, 0);
  static const int kEnding[] = {SIGHUP,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,  SIGFPE,
                                SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGXCPU,
                                SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS,  SIGSTKFLT};
  for (int sig : kEnding) InstallOverDefault(sig, OnEndingSignal, SA_RESTART);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
    InstallOverDefault(sig, OnEndingSignal, SA_RESTART);
  }
}

void KeepModesAcrossStops() {
  g_run.modes_wanted = 1;
  InstallOverDefault(SIGTSTP, OnStop, SA_RESTART);
  Install(SIGCONT, OnContinue, SA_RESTART);
}

void WatchResizes() { Install(SIGWINCH, OnResize, SA_RESTART); }

void EndBySignal(int sig) {
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);
}
