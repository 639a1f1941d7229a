// SPDX-License-Identifier: MIT
#include "programs/tool/listen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/term_harness.h"
#include "tests/testlib/leftovers.h"
#include "tests/testlib/wav.h"

namespace {

using tool::ListenCopy;
using tool::ListenResult;
using tool::ListenSample;

// Checked while compiling, which also holds ListenSample to being usable in constant expressions.
static_assert(ListenSample(1) == -32767 && ListenSample(64) == 32767);

TEST(ListenSample, LevelsOnTheWholeScaleAndNoLevelAsTheNearest) {
  // Levels lie evenly around 32.5, so 32 and 33 mirror each other and none gives silence: byte 2
  // is (2 - 32.5) * 1040.2, which rounds to -31727. Byte 0 is below the scale and takes level 1's
  // sample; 65 and 255 are above it and take level 64's.
  struct Case {
    // An int, because a std::uint8_t would be streamed into the failure message as a character
    // instead of a number.
    int byte;
    std::int16_t sample;
  };
  const Case cases[] = {
      {1, -32767},
      {32, -520},
      {33, 520},
      {64, 32767},
      // 33 - 32.5 = 0.5, and each level is 32767 / 31.5 = 1040.2 apart.
      {2, -31727},
      {63, 31727},
      {0, -32767},
      {65, 32767},
      {255, 32767},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ListenSample(static_cast<std::uint8_t>(c.byte)), c.sample) << c.byte;
}

TEST(ListenSample, EveryByteAsWorkedOutInFloatingPoint) {
  std::string bytes;
  // Each byte stands at the index equal to its value, so expected[b] below is the sample for byte
  // b. The counter is an int because an 8-bit one could not reach 256 and the loop would not end.
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  const std::vector<std::int16_t> expected = ExpectedListenSamples(bytes);
  for (int b = 0; b < 256; ++b)
    EXPECT_EQ(ListenSample(static_cast<std::uint8_t>(b)), expected[b]) << b;
}

// Levels 1 to 64 over and over, more than one buffer's worth.
std::string Levels(std::size_t count) {
  std::string levels;
  // 7 and 64 share no factor, so every run of 64 bytes holds each level once, in jumps: 1, 8, 15
  // and on to 64 at i = 9, then 7 at i = 10. Neighbours differ, so a lost or swapped byte changes
  // the samples.
  for (std::size_t i = 0; i < count; ++i) levels += static_cast<char>(1 + (i * 7) % 64);
  return levels;
}

// Borrows the text's memory without copying it. A temporary such as levels.substr(0, 1) lives
// until the end of the full expression, which is long enough for the Write call it is passed to,
// but the span must not be kept in a variable beyond that.
std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A run's input, which the copy is checked against, in a folder of its own.
class Input {
 public:
  Input() {
    WriteFile(dir_.Path("in"), "in");
    fd_ = open(dir_.Path("in").c_str(), O_RDONLY | O_CLOEXEC);
  }
  // The body runs before the members are destroyed, so the descriptor is closed while dir_ still
  // exists.
  ~Input() { close(fd_); }
  int fd() const { return fd_; }
  std::string path() const { return dir_.Path("in"); }

 private:
  TempDir dir_;
  int fd_;
};

TEST(ListenCopy, AWholeWavOnlyOnceCommitted) {
  TempDir dir;
  const std::string name = dir.Path("copy.wav");
  const std::string levels = Levels(10000);
  const Input input;
  ListenCopy copy;
  ASSERT_TRUE(copy.Open(name.c_str(), input.fd(), 11025).ok);
  // In parts of odd sizes: the samples do not depend on how they come.
  ASSERT_TRUE(copy.Write(Bytes(levels.substr(0, 1))).ok);
  // The parts are 1, 5000 and 4999 bytes long, 10000 together.
  ASSERT_TRUE(copy.Write(Bytes(levels.substr(1, 5000))).ok);
  ASSERT_TRUE(copy.Write(Bytes(levels.substr(5001))).ok);
  ASSERT_TRUE(copy.Finish().ok);
  struct stat info;
  // After Finish the data exists only under a hidden name in the same folder; Commit is what makes
  // the requested name appear and the hidden one go.
  EXPECT_NE(stat(name.c_str(), &info), 0) << "named before the commit";
  EXPECT_EQ(HiddenFiles(dir.path()).size(), 1u);
  ASSERT_TRUE(copy.Commit().ok);
  EXPECT_TRUE(HiddenFiles(dir.path()).empty());

  const std::optional<Wav> wav = ParseWav(ReadFile(name));
  ASSERT_TRUE(wav.has_value());
  // A RIFF size counts what follows its own first 8 bytes: 36 bytes of the 44-byte header and two
  // bytes a sample, here 36 + 20000 = 20036.
  EXPECT_EQ(wav->riff_size, 36u + 2 * levels.size());
  EXPECT_EQ(wav->format, 1);
  EXPECT_EQ(wav->channels, 1);
  EXPECT_EQ(wav->rate, 11025u);
  EXPECT_EQ(wav->byte_rate, 2u * 11025);
  EXPECT_EQ(wav->block_align, 2);
  EXPECT_EQ(wav->bits, 16);
  EXPECT_EQ(wav->samples, ExpectedListenSamples(levels));
}

TEST(ListenCopy, DiscardedOrDestroyedLeavesNothing) {
  TempDir dir;
  const std::string name = dir.Path("copy.wav");
  WriteFile(name, "earlier copy");
  const Input input;
  {
    // The inner scope ends with neither Finish nor Commit, so the destructor alone has to drop the
    // partly written copy and leave the earlier file as it was.
    ListenCopy copy;
    ASSERT_TRUE(copy.Open(name.c_str(), input.fd(), 8000).ok);
    ASSERT_TRUE(copy.Write(Bytes(Levels(100))).ok);
  }
  EXPECT_EQ(ReadFile(name), "earlier copy");
  ListenCopy copy;
  // The second copy gets as far as Finish, to show that a complete but uncommitted file does not
  // replace the earlier one either. The hidden-file check at the end covers both copies.
  ASSERT_TRUE(copy.Open(name.c_str(), input.fd(), 8000).ok);
  ASSERT_TRUE(copy.Finish().ok);
  copy.Discard();
  EXPECT_EQ(ReadFile(name), "earlier copy");
  EXPECT_TRUE(HiddenFiles(dir.path()).empty());
}

TEST(ListenCopy, RefusedNamesSayWhy) {
  TempDir dir;
  const Input input;
  ASSERT_EQ(mkfifo(dir.Path("fifo").c_str(), 0644), 0);
  struct Case {
    const char* name;
    std::string path;
    std::string reason;
  };
  const Case cases[] = {
      {"missing folder", dir.Path("none/copy.wav"), "No such file or directory"},
      {"a folder", dir.path(), "Is a directory"},
      {"a FIFO", dir.Path("fifo"), "a WAV needs a file it can seek in, not a pipe or a terminal"},
      {"the input", input.path(), "it is the input"},
  };
  for (const Case& c : cases) {
    // A fresh copy for each name, so that no case depends on the state a refused Open leaves
    // behind.
    ListenCopy copy;
    const ListenResult opened = copy.Open(c.path.c_str(), input.fd(), 8000);
    EXPECT_FALSE(opened.ok) << c.name;
    EXPECT_EQ(opened.reason, c.reason) << c.name;
    EXPECT_FALSE(copy.active()) << c.name;
  }
  EXPECT_TRUE(HiddenFiles(dir.path()).empty());
}

TEST(ListenCopy, AFullDeviceFailsWithItsReason) {
  // The header goes out at the open, the samples at each write, the sizes
  // at the end: one of them finds the device full.
  const Input input;
  ListenCopy copy;
  ListenResult result = copy.Open("/dev/full", input.fd(), 8000);
  // Each step runs only if the one before succeeded, so `result` keeps the first failure. The test
  // accepts it at any of the three steps, but asks for the same reason and an inactive copy each
  // time.
  if (result.ok) result = copy.Write(Bytes(Levels(100000)));
  if (result.ok) result = copy.Finish();
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.reason, "No space left on device");
  EXPECT_FALSE(copy.active());
}

}  // namespace
