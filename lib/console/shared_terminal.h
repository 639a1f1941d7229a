// SPDX-License-Identifier: MIT
// What the runs that share one terminal tell each other, so that every
// screen stays whole: while one run draws on the terminal (it owns it, see
// terminal.h), another that draws in memory prints its screen there at its
// end. Both write to the terminal only under one lock, the print lock, and a
// small record beside it says what the drawer needs and what was printed:
//
//   the drawer   takes the lock without waiting for each frame (a frame that
//                cannot take it is skipped, as for a stalled terminal), keeps
//                it while the terminal has not taken the frame, and records
//                the terminal row where its run's rows begin;
//   a printer    takes the lock, moves to that row, clears the terminal from
//                there down, prints its screen, and counts one more screen
//                printed;
//   the drawer   finds the count changed at its next frame: its rows are gone
//                and the cursor stands below the printed screen, so it draws
//                its rows again, whole, from there.
//
// So no screen is drawn over, cut or merged with another, and every screen
// stands once. The record is a file of this user's, named by the terminal's
// device number, in $XDG_RUNTIME_DIR or /tmp, mapped into memory; the print
// lock is an advisory lock (flock) on it. Where it cannot be made, runs
// print and draw as they would alone.
#ifndef CONSOLE_SHARED_TERMINAL_H_
#define CONSOLE_SHARED_TERMINAL_H_

#include <cstdint>

#include <sys/types.h>

class SharedTerminal {
 public:
  // The record of terminal `number`, created when missing; false when it
  // cannot be opened as this user's own regular file.
  bool Open(dev_t number);
  bool opened() const { return record_ != nullptr; }

  // The print lock: without waiting, or waiting up to a bound (a lock held
  // longer, by a drawer on a stalled terminal, is then printed past). Both
  // true when the record is not open: there is nobody to wait for.
  bool TryLock();
  bool Lock();
  void Unlock();
  bool locked() const { return locked_; }

  // Under the lock. The screens printed on this terminal so far.
  std::uint64_t printed() const;
  // The drawer: this process, its run's first row on the terminal (0-based).
  void RecordDrawer(int top_row);
  void ForgetDrawer();
  // A printer's screen: where it goes, before it is printed (-1: at the
  // cursor, where no run draws or the drawer has not drawn since the last
  // screen printed), and after it the count raised: the drawer's rows are
  // gone until it draws them again.
  int DrawerTopRow() const;
  void CountPrinted();

 private:
  struct Record;
  Record* record_ = nullptr;
  int fd_ = -1;
  bool locked_ = false;
};

#endif  // CONSOLE_SHARED_TERMINAL_H_
