// SPDX-License-Identifier: MIT
// A run paused at one of its system calls by the preload shim (fault_shim.c,
// FAULT_PAUSE), so that a test can change the world under the run at a known
// point and then let it go on: what the run's options need, the wait until
// it is paused, and its release. Nothing waits on a clock but the ceiling of
// the wait.
#ifndef TESTS_TESTLIB_PAUSE_AT_H_
#define TESTS_TESTLIB_PAUSE_AT_H_

#include <functional>
#include <string>

#include "tests/term_harness.h"

class PauseAt {
 public:
  // At the `when`th `call` ("read" or "lseek") on a regular file; the pipe
  // and the mark are made in the folder `dir`.
  PauseAt(const std::string& dir, const std::string& call, int when);
  // The preload and its variables, added to `options`.
  void Apply(TermOptions& options) const;
  // Waits until the run is paused, for 15 seconds at most; false when it
  // never got there.
  bool WaitUntilPaused() const;
  // Lets a paused run go on.
  void Release() const;

  // `options` run without a terminal, paused: once the run is paused,
  // `change`, then the run goes on. `paused` tells whether it got there
  // (when it did not, `change` is not made).
  PlainResult RunChanging(TermOptions options, const std::function<void()>& change,
                          bool& paused) const;

 private:
  std::string pipe_, mark_, pause_;
};

#endif  // TESTS_TESTLIB_PAUSE_AT_H_
