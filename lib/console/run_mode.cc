// SPDX-License-Identifier: MIT
#include "lib/console/run_mode.h"

#include <cassert>

namespace {

// kMayChange[from][to].
constexpr bool kMayChange[kRunModeCount][kRunModeCount] = {
    //             not started  on terminal  stopped  in memory  shut down
    /* not started */ {false, true, false, true, false},
    /* on terminal */ {false, false, true, false, true},
    /* stopped     */ {false, true, false, false, true},
    /* in memory   */ {false, false, false, false, true},
    /* shut down   */ {false, false, false, false, false},
};

}  // namespace

bool RunModeMayChange(RunMode from, RunMode to) {
  if (from < 0 || from >= kRunModeCount || to < 0 || to >= kRunModeCount) return false;
  return kMayChange[from][to];
}

bool RunModeHolder::Change(RunMode to) {
  const bool allowed = RunModeMayChange(mode(), to);
  assert(allowed && "a change of the run's mode that the table does not allow");
  if (allowed) mode_ = to;
  return allowed;
}
