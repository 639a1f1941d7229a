// SPDX-License-Identifier: MIT
#include "tests/testlib/pause_at.h"

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Holds a run at a chosen call through a mark file and a FIFO: Apply hands both paths to the shim,
// WaitUntilPaused polls for the mark, and Release opens and closes the FIFO. RunChanging joins
// these steps, with the run on a second thread.
PauseAt::PauseAt(const std::string& dir, const std::string& call, int when)
    : pipe_(dir + "/pause.pipe"),
      mark_(dir + "/paused"),
      pause_(call + ":" + std::to_string(when)) {
  mkfifo(pipe_.c_str(), 0600);
}

void PauseAt::Apply(TermOptions& options) const {
  options.preload = FAULT_SHIM_PATH;
  options.env.insert(
      options.env.end(),
      {{"FAULT_PAUSE", pause_}, {"FAULT_PAUSE_PIPE", pipe_}, {"FAULT_HOLD_MARK", mark_}});
}

bool PauseAt::WaitUntilPaused() const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (access(mark_.c_str(), F_OK) != 0) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void PauseAt::Release() const {
  // The open waits for the paused run's own open of the pipe; the close
  // ends its read.
  const int fd = open(pipe_.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd >= 0) close(fd);
}

PlainResult PauseAt::RunChanging(TermOptions options, const std::function<void()>& change,
                                 bool& paused) const {
  Apply(options);
  PlainResult r;
  std::thread run([&] { r = RunWithoutTerminal(options); });
  paused = WaitUntilPaused();
  // Without the mark Release is left out, as opening a FIFO for writing blocks until a reader
  // opens it.
  if (paused) {
    change();
    Release();
  }
  // The thread writes r, so r may be read only after the join.
  run.join();
  return r;
}
