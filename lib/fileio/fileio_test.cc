// SPDX-License-Identifier: MIT
#include "lib/fileio/fileio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Runs the file functions on real files and devices. The fixture gives its tests a fresh directory
// with one known input, so that they can check both the returned result and that the input's bytes
// survive. Block lengths are plain arithmetic and are tested without the fixture.
const std::string kContent = "sample bytes";

// A file that cannot be opened reads as an empty string rather than an error, so a comparison with
// the expected bytes is what fails.
std::string Content(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A fresh directory holding the file "in" with kContent.
class FileioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, since mkdtemp puts the name it chose in place of the X's.
    char name[] = "/tmp/fileio_test.XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before a test opens it.
    std::ofstream(dir_ / "in", std::ios::binary) << kContent;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(FileioTest, OnlyARegularFileOpensAsInput) {
  ASSERT_EQ(mkdir((dir_ / "dir").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0644), 0);  // no writer: must not block
  const std::pair<std::string, bool> rows[] = {
      {(dir_ / "in").string(), true},
      {(dir_ / "dir").string(), false},
      {(dir_ / "fifo").string(), false},
      {(dir_ / "missing").string(), false},
      {"/dev/null", false},
  };
  for (const auto& [name, opens] : rows) {
    const int fd = OpenInputFile(name.c_str());
    EXPECT_EQ(fd >= 0, opens) << name;
    if (fd >= 0) {
      char buffer[64];
      // Takes all 12 bytes and leaves the position at the end, where one more byte must fail but a
      // count of 0 still succeeds.
      EXPECT_TRUE(ReadBlock(fd, buffer, kContent.size()));
      EXPECT_FALSE(ReadBlock(fd, buffer, 1)) << "past the end";
      EXPECT_TRUE(ReadBlock(fd, buffer, 0));
      EXPECT_EQ(FileSize(fd), static_cast<std::int64_t>(kContent.size()));
      EXPECT_TRUE(CloseFile(fd));
    }
  }
}

TEST_F(FileioTest, OutputBesideTheInput) {
  struct Row {
    std::string name;
    std::function<void(const fs::path&)> setup;
    std::string output;  // relative to the directory unless absolute
    CreateResult result;
    bool exists_after;  // for an output in the directory
  };
  const auto nothing = [](const fs::path&) {};
  const Row rows[] = {
      {"new file", nothing, "out", CreateResult::kCreated, true},
      {"existing file is emptied", [](const fs::path& d) { std::ofstream(d / "out") << "old"; },
       "out", CreateResult::kCreated, true},
      {"the input's own name", nothing, "in", CreateResult::kSameAsInput, true},
      {"the input by another path", nothing, "./sub/../in", CreateResult::kSameAsInput, true},
      {"a hard link to the input",
       [](const fs::path& d) { fs::create_hard_link(d / "in", d / "link"); }, "link",
       CreateResult::kSameAsInput, true},
      {"a symbolic link to the input",
       [](const fs::path& d) { fs::create_symlink("in", d / "sym"); }, "sym",
       CreateResult::kSameAsInput, true},
      {"a directory", [](const fs::path& d) { fs::create_directory(d / "out"); }, "out",
       CreateResult::kFailed, true},
      {"in a missing directory", nothing, "nodir/out", CreateResult::kFailed, false},
      {"under a file as if it were a directory", nothing, "in/out", CreateResult::kFailed, false},
      {"a dangling symbolic link", [](const fs::path& d) { fs::create_symlink("made", d / "out"); },
       "out", CreateResult::kCreated, true},
      {"/dev/null", nothing, "/dev/null", CreateResult::kCreated, true},
      {"/dev/full", nothing, "/dev/full", CreateResult::kCreated, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Lets "./sub/../in" resolve, as each folder on the way must exist. From the second row on it
    // is already there, which create_directory does not count as an error.
    fs::create_directory(dir_ / "sub");
    row.setup(dir_);
    const int in = OpenInputFile((dir_ / "in").c_str());
    ASSERT_GE(in, 0);
    const fs::path out = row.output[0] == '/' ? fs::path(row.output) : dir_ / row.output;
    // The check alone tells the same and changes nothing.
    const bool existed = fs::exists(fs::symlink_status(out));
    EXPECT_EQ(CheckOutputName(out.c_str(), in), row.result);
    // symlink_status looks at the link itself, so a dangling link counts as existing both before
    // and after the check.
    EXPECT_EQ(fs::exists(fs::symlink_status(out)), existed);
    int out_fd = -1;
    EXPECT_EQ(CreateOutputFile(out.c_str(), in, &out_fd), row.result);
    // Matters most in the kSameAsInput rows, where emptying the output would have emptied the
    // input.
    EXPECT_EQ(Content(dir_ / "in"), kContent);
    if (row.output[0] != '/') {
      // exists follows links, so the dangling link's row passes only once its target "made" has
      // been created.
      EXPECT_EQ(fs::exists(out), row.exists_after);
    }
    if (row.result == CreateResult::kCreated) {
      // /dev/full opens like any device but refuses each write as a full disk would, so the
      // failure shows in WriteBlock and not in the create.
      const bool full = row.output == "/dev/full";
      EXPECT_EQ(WriteBlock(out_fd, "ab", 2), !full);
      EXPECT_TRUE(WriteBlock(out_fd, "", 0)) << "a write of nothing never fails";
      EXPECT_TRUE(CloseFile(out_fd));
      if (row.output[0] != '/') {
        // Shows the emptying too: over the three bytes "old", a file not cut to nothing would read
        // "abd".
        EXPECT_EQ(Content(out), "ab");
      }
    }
    EXPECT_TRUE(CloseFile(in));
    // Rows share the directory, so "out" must go before the next one. Where it is a link, only the
    // link is removed, and its target "made" needs a call of its own.
    fs::remove_all(dir_ / "out");
    fs::remove_all(dir_ / "made");
  }
}

// Not even root may open an immutable file for writing: the same-file check
// must come before that open. Where the file system has no such attribute
// the test says so and passes.
TEST_F(FileioTest, AnImmutableInputNamedTwiceIsTheSameFile) {
  const std::string in = (dir_ / "in").string();
  if (std::system(("chattr +i '" + in + "' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "chattr +i is not supported here";
  const int in_fd = OpenInputFile(in.c_str());
  int out_fd = -1;
  const CreateResult result = CreateOutputFile(in.c_str(), in_fd, &out_fd);
  // The attribute comes off before the results are compared, since TearDown could not delete the
  // file while it is set.
  EXPECT_EQ(std::system(("chattr -i '" + in + "'").c_str()), 0);
  EXPECT_EQ(result, CreateResult::kSameAsInput);
  EXPECT_TRUE(CloseFile(in_fd));
  EXPECT_EQ(Content(in), kContent);
}

TEST(Fileio, BlockLengths) {
  // A 20000-byte file is read as 8192, 8192 and 3616. The rows take its first and last block, a
  // remainder of exactly one block, and nothing left.
  EXPECT_EQ(NextBlockLength(20000, 8192), 8192u);
  EXPECT_EQ(NextBlockLength(8192, 8192), 8192u);
  EXPECT_EQ(NextBlockLength(3616, 8192), 3616u);
  EXPECT_EQ(NextBlockLength(0, 8192), 0u);
}

}  // namespace
