// SPDX-License-Identifier: MIT
#include "programs/normify/stderr_muffler.h"

#include <fcntl.h>
#include <unistd.h>

namespace normify {

StderrMuffler::~StderrMuffler() {
  // Descriptors of /dev/null and of a copy: nothing is lost when a close
  // fails.
  if (null_fd_ >= 0) static_cast<void>(close(null_fd_));
  if (saved_fd_ >= 0) static_cast<void>(close(saved_fd_));
}

StderrMuffler::Muffle::Muffle(StderrMuffler& muffler, bool on) {
  if (!on) return;
  if (muffler.null_fd_ < 0) muffler.null_fd_ = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (muffler.saved_fd_ < 0) muffler.saved_fd_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (muffler.null_fd_ < 0 || muffler.saved_fd_ < 0) return;
  if (dup2(muffler.null_fd_, STDERR_FILENO) < 0) return;
  muffler_ = &muffler;
}

StderrMuffler::Muffle::~Muffle() {
  if (muffler_ != nullptr) static_cast<void>(dup2(muffler_->saved_fd_, STDERR_FILENO));
}

}  // namespace normify
