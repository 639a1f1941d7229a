// SPDX-License-Identifier: MIT
#include "programs/normify/stderr_muffler.h"

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

// The sanitizer runtime's call, null in a build without one.
extern "C" void __sanitizer_set_report_fd(void* fd) __attribute__((weak));

namespace normify {
namespace {

// Descriptor 2 pointed at a fresh file for the test's life, then put back.
class StderrToFile {
 public:
  StderrToFile() {
    char name[] = "/tmp/muffler-XXXXXX";
    file_ = mkstemp(name);
    unlink(name);
    saved_ = dup(STDERR_FILENO);
    dup2(file_, STDERR_FILENO);
  }
  ~StderrToFile() {
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    close(file_);
  }
  std::string Text() const {
    std::string text(256, '\0');
    const ssize_t n = pread(file_, text.data(), text.size(), 0);
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return text;
  }

 private:
  int file_ = -1, saved_ = -1;
};

void Say(const char* text) { ASSERT_GT(write(STDERR_FILENO, text, 1), 0); }

TEST(StderrMuffler, OnlyAMuffleThatIsOnSilencesStandardError) {
  StderrToFile stderr_file;
  StderrMuffler muffler;
  Say("a");
  {
    const StderrMuffler::Muffle quiet(muffler, true);
    Say("b");
  }
  Say("c");
  {
    const StderrMuffler::Muffle loud(muffler, false);
    Say("d");
  }
  {
    // A second muffle reuses the descriptors of the first.
    const StderrMuffler::Muffle quiet(muffler, true);
    Say("e");
  }
  Say("f");
  EXPECT_EQ(stderr_file.Text(), "acdf");
}

// A fault found while the decoder is muffled is told, not sent to /dev/null
// (the sanitizer builds, which end the run at the first report).
TEST(StderrMuffler, ASanitizersReportStillReachesStandardError) {
  if (__sanitizer_set_report_fd == nullptr) GTEST_SKIP() << "not a sanitizer build";
  const auto overflow_while_muffled = [] {
    StderrMuffler muffler;
    const StderrMuffler::Muffle quiet(muffler, true);
    volatile std::int64_t value = std::numeric_limits<std::int64_t>::max();
    value = value + 1;
  };
  EXPECT_DEATH(overflow_while_muffled(), "signed integer overflow");
}

}  // namespace
}  // namespace normify
