// SPDX-License-Identifier: MIT
// The terminal device: the controlling terminal opened and owned, its modes
// taken, changed and given back, the foreground test, its size, the position
// question and its answer, and the keys read meanwhile handed back. All but
// Open and Own may run in a signal handler: they use async-signal-safe calls
// on the object's own fixed storage.
//
// One terminal, one drawer: a run owns the terminal by an advisory lock
// (flock) on a descriptor of the terminal's own device node (/dev/pts/N, not
// /dev/tty, whose node every terminal shares), taken without waiting and held
// until the process ends. Only the owner changes modes, asks the question or
// reads keys; a run that finds the lock taken leaves the terminal alone.
//
// Every read of the terminal is bounded by poll with the time left, on a
// non-blocking descriptor, so no read waits past its deadline whatever another
// process does to the modes or takes from the input. A terminal that does not
// answer costs at most one wait of kPositionAnswerMillis in all: a wait that
// ends without an answer spends that budget, and later waits (another
// question, the late answer looked for at the end) wait only for what is left
// of it. Only before a stop is a late answer waited for longer, so that it
// does not reach the shell while the run is stopped.
#ifndef CONSOLE_TERMINAL_H_
#define CONSOLE_TERMINAL_H_

#include <csignal>

#include <sys/types.h>
#include <termios.h>

#include "lib/console/position.h"
#include "lib/console/renderer.h"

// The position question's answer is waited for this long at the start; one
// that comes later is still looked for, and thrown away, for kLateAnswerMillis
// more, after which the terminal is read no more.
constexpr int kPositionAnswerMillis = 500;
constexpr int kLateAnswerMillis = 1000;
// Before a stop a pending answer is waited for this long after the question
// (the shell reads the terminal while the run is stopped, and would get it).
constexpr int kStopAnswerMillis = 3000;

class TerminalDevice {
 public:
  // Opens /dev/tty for writing; false when there is no controlling terminal.
  bool Open();
  // Takes the terminal's lock, without waiting; false when another run holds
  // it or the terminal's device node cannot be found or opened. Once taken it
  // stays until Close or the end of the process.
  bool Own();
  // Gives back what Open and Own took (before anything was written).
  void Close();

  bool opened() const { return tty_ >= 0; }
  bool owner() const { return owner_ != 0; }
  int tty() const { return tty_; }
  // The owner's descriptor of the device node (non-blocking), -1 otherwise.
  int device() const { return device_; }
  // The terminal's device number, once opened; 0 when unknown.
  dev_t number() const { return number_; }

  // The run is in the terminal's foreground process group.
  bool InForeground() const;

  // The owner's modes: the present ones saved and the run modes derived (no
  // echo, no canonical input, no echoed control characters, NOFLSH); false
  // when they cannot be read.
  bool TakeModes();
  // From now on the run modes belong on the terminal: ApplyRunModes puts them
  // there, also again after a continue.
  void WantRunModes() { modes_wanted_ = 1; }
  bool modes_wanted() const { return modes_wanted_ != 0; }
  void ApplyRunModes();
  bool modes_on() const { return modes_on_ != 0; }
  // The saved modes back, when the run modes are on; no continue applies the
  // run modes again after `for_good`.
  void RestoreModes(bool for_good = false);
  // Whether the terminal's modes are other than the run modes that were put
  // there: someone else (a shell, during a stop the run never saw) changed them.
  bool RunModesLost() const;

  // The size the driver reports; false for none (or 0 x 0).
  bool DriverSize(int* columns, int* rows) const;

  // Asks where the cursor stands (and, when the driver reports no size, how
  // large the terminal is) and waits for the answer until the question is
  // `wait_millis` old, or what is left of the budget; false when none came,
  // which then stays pending until its late deadline. `view` gets the
  // answer, 0-based.
  bool Ask(TerminalView* view, int wait_millis);
  bool answer_pending() const { return answer_pending_ != 0; }
  // A pending answer looked for: without waiting, within the budget left, or
  // before a stop up to kStopAnswerMillis after the question. Once it came,
  // or its deadline has passed, or the keys read meanwhile fill the scanner,
  // the keys are handed back and nothing more is read.
  enum class Wait { kNone, kBudget, kBeforeStop };
  void LookForLateAnswer(Wait wait);
  // No more looking: a pending answer given up, the keys read meanwhile
  // handed back.
  void GiveUpAnswer();
  // The keys read while looking for an answer back into the terminal's
  // input, where the system allows it (TIOCSTI), and thrown away otherwise.
  void ReturnKeys();
  // Keys typed ahead thrown away (at a break), and no answer looked for.
  void DiscardInput();

 private:
  bool SetModes(const struct termios& modes) const;
  bool ReadUntil(long long deadline);

  int tty_ = -1;     // the controlling terminal (/dev/tty), for what is written
  int device_ = -1;  // its own device node, non-blocking: the lock, and every read
  dev_t number_ = 0;
  volatile sig_atomic_t owner_ = 0;
  struct termios saved_modes_ {};  // the modes before the run, to give back
  struct termios run_modes_ {};
  volatile sig_atomic_t modes_wanted_ = 0;  // the run modes belong on the terminal
  volatile sig_atomic_t modes_on_ = 0;      // and are on it now
  volatile sig_atomic_t answer_pending_ = 0;
  long long asked_at_ = 0;  // monotonic nanoseconds
  long long answer_deadline_ = 0;
  long long wait_budget_ = static_cast<long long>(kPositionAnswerMillis) * 1000000LL;
  AnswerScanner scanner_;
};

#endif  // CONSOLE_TERMINAL_H_
