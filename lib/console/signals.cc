// SPDX-License-Identifier: MIT
// Handler audit. The handlers set flags of volatile sig_atomic_t, save and
// restore errno, and call only sigaction, signal, raise, sigprocmask, _exit
// and the console's functions handed to the installers, which keep to
// async-signal-safe calls on storage that never moves.
#include "lib/console/signals.h"

#include <cerrno>

#include <unistd.h>

namespace {

SignalFlags g_flags;
void (*g_on_ending)() = nullptr;
void (*g_before_stop)() = nullptr;
bool (*g_after_continue)() = nullptr;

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

void OnBreak(int) { g_flags.break_pending = 1; }

void OnResize(int) { g_flags.resized = 1; }

void OnEndingSignal(int sig) {
  if (g_on_ending != nullptr) g_on_ending();
  EndBySignal(sig);
}

void OnStop(int) {
  const int saved_errno = errno;
  if (g_before_stop != nullptr) g_before_stop();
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
  if (g_after_continue != nullptr && g_after_continue()) g_flags.stopped_unseen = 1;
  g_flags.continued = 1;
  errno = saved_errno;
}

}  // namespace

SignalFlags& Signals() { return g_flags; }

void InstallSignals(void (*on_ending)()) {
  g_on_ending = on_ending;
  InstallOverDefault(SIGINT, OnBreak, 0);
  static const int kEnding[] = {SIGHUP,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,  SIGFPE,
                                SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGXCPU,
                                SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS,  SIGSTKFLT};
  for (int sig : kEnding) InstallOverDefault(sig, OnEndingSignal, SA_RESTART);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
    InstallOverDefault(sig, OnEndingSignal, SA_RESTART);
  }
}

void KeepModesAcrossStops(void (*before_stop)(), bool (*after_continue)()) {
  g_before_stop = before_stop;
  g_after_continue = after_continue;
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
