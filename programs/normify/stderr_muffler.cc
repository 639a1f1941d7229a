// SPDX-License-Identifier: MIT
#include "programs/normify/stderr_muffler.h"

#include <cstdint>

#include <fcntl.h>
#include <unistd.h>

// A sanitizer's runtime, where the build links one, writes its reports on
// descriptor 2; this call of its interface tells it another descriptor.
// Elsewhere the weak name is null.
extern "C" void __sanitizer_set_report_fd(void* fd) __attribute__((weak));

namespace normify {

namespace {

// A fault that a sanitizer finds in the decoder's calls is told on standard
// error as it was, not on /dev/null.
void ReportSanitizerFaultsTo(int fd) {
  if (__sanitizer_set_report_fd != nullptr)
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)));
}

}  // namespace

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
  ReportSanitizerFaultsTo(muffler.saved_fd_);
  muffler_ = &muffler;
}

StderrMuffler::Muffle::~Muffle() {
  if (muffler_ == nullptr) return;
  static_cast<void>(dup2(muffler_->saved_fd_, STDERR_FILENO));
  ReportSanitizerFaultsTo(STDERR_FILENO);
}

}  // namespace normify
