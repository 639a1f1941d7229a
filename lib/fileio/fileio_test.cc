// SPDX-License-Identifier: MIT
#include "lib/fileio/fileio.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "lib/fileio/whole_output.h"

// The results by name in failure messages.
std::ostream& operator<<(std::ostream& out, IoResult result) {
  return out << (result == IoResult::kDone     ? "kDone"
                 : result == IoResult::kFailed ? "kFailed"
                                               : "kInterrupted");
}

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
      EXPECT_EQ(ReadBlock(fd, buffer, kContent.size()), IoResult::kDone);
      EXPECT_EQ(ReadBlock(fd, buffer, 1), IoResult::kFailed) << "past the end";
      EXPECT_EQ(ReadBlock(fd, buffer, 0), IoResult::kDone);
      EXPECT_EQ(FileSize(fd), static_cast<std::int64_t>(kContent.size()));
      EXPECT_TRUE(CloseFile(fd));
    }
  }
}

// An output created only where it can be staged: a temporary beside a new
// name or a regular file, which stays as it was until the commit; where it
// would be written in place (a link that leads nowhere, a FIFO, a device),
// nothing is opened, nothing is created, and a FIFO's open does not wait.
TEST_F(FileioTest, AStagedOutputOnlyWhereItCanBeStaged) {
  struct Row {
    std::string name;
    std::function<void(const fs::path&)> setup;
    std::string output;  // relative to the directory unless absolute
    bool staged;
  };
  const auto nothing = [](const fs::path&) {};
  const Row rows[] = {
      {"new file", nothing, "out", true},
      {"existing file", [](const fs::path& d) { std::ofstream(d / "out") << "old"; }, "out", true},
      {"a link that leads nowhere",
       [](const fs::path& d) { fs::create_symlink("gone", d / "out"); }, "out", false},
      {"a FIFO", [](const fs::path& d) { ASSERT_EQ(mkfifo((d / "out").c_str(), 0600), 0); }, "out",
       false},
      {"a device", nothing, "/dev/null", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path out = row.output[0] == '/' ? fs::path(row.output) : dir_ / row.output;
    row.setup(dir_);
    const bool existed = fs::exists(fs::symlink_status(out));
    const std::string before = existed && fs::is_regular_file(out) ? Content(out) : "";
    const int input = OpenInputFile((dir_ / "in").c_str());
    ASSERT_GE(input, 0);
    WholeOutput output;
    EXPECT_EQ(CreateStagedOutput(out.c_str(), input, &output), CreateResult::kCreated);
    EXPECT_EQ(output.fd >= 0, row.staged);
    EXPECT_EQ(output.staged, row.staged);
    if (!row.staged) {
      EXPECT_FALSE(fs::exists(dir_ / "gone"));
    }
    if (row.staged) {
      ASSERT_TRUE(WriteBlock(output.fd, "new", 3));
      EXPECT_EQ(existed ? Content(out) : "", before);  // untouched until the commit
      EXPECT_TRUE(EmptyFile(output.fd));
      ASSERT_TRUE(WriteBlock(output.fd, "x", 1));
      EXPECT_TRUE(CommitWholeOutput(&output));
      EXPECT_EQ(Content(out), "x");  // emptied, then written from its start
    }
    EXPECT_TRUE(CloseFile(input));
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    std::ofstream(dir_ / "in", std::ios::binary) << kContent;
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
    fs::create_directory(dir_ / "sub");
    row.setup(dir_);
    const int in = OpenInputFile((dir_ / "in").c_str());
    ASSERT_GE(in, 0);
    const fs::path out = row.output[0] == '/' ? fs::path(row.output) : dir_ / row.output;
    // The check alone tells the same and changes nothing.
    const bool existed = fs::exists(fs::symlink_status(out));
    EXPECT_EQ(CheckOutputName(out.c_str(), in), row.result);
    EXPECT_EQ(fs::exists(fs::symlink_status(out)), existed);
    int out_fd = -1;
    EXPECT_EQ(CreateOutputFile(out.c_str(), in, &out_fd), row.result);
    EXPECT_EQ(Content(dir_ / "in"), kContent);
    if (row.output[0] != '/') {
      EXPECT_EQ(fs::exists(out), row.exists_after);
    }
    if (row.result == CreateResult::kCreated) {
      const bool full = row.output == "/dev/full";
      EXPECT_EQ(WriteOutputBlock(out_fd, "ab", 2), full ? IoResult::kFailed : IoResult::kDone);
      EXPECT_EQ(WriteOutputBlock(out_fd, "", 0), IoResult::kDone)
          << "a write of nothing never fails";
      EXPECT_TRUE(CloseFile(out_fd));
      if (row.output[0] != '/') {
        EXPECT_EQ(Content(out), "ab");
      }
    }
    EXPECT_TRUE(CloseFile(in));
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

// Ctrl-C is stood for by SIGUSR1, whose handler sets the break flag as the
// console's does; SIGUSR2 is any other signal, whose handler only says that
// it came. Neither restarts the call it interrupts, as SIGINT's handler
// does not.
volatile sig_atomic_t g_break = 0;
std::atomic<bool> g_other_signal{false};
void OnCtrlC(int) { g_break = 1; }
void OnOtherSignal(int) { g_other_signal = true; }

// The wait hook: tells the test that a write waits on its output.
std::atomic<bool> g_waiting{false};
void OnWait() {
  g_waiting = true;
  g_waiting.notify_all();
}

constexpr std::size_t kMegabyte = 1 << 20;

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 31 % 251);
  return bytes;
}

// The handlers and the break flag installed for each test, and all put back.
class FileioBreakTest : public FileioTest {
 protected:
  void SetUp() override {
    FileioTest::SetUp();
    g_break = 0;
    g_other_signal = false;
    g_waiting = false;
    Install(SIGUSR1, OnCtrlC, &old_usr1_);
    Install(SIGUSR2, OnOtherSignal, &old_usr2_);
    SetBreakFlag(&g_break);
    SetWaitHook(OnWait);
  }
  void TearDown() override {
    SetWaitHook(nullptr);
    SetBreakFlag(nullptr);
    EXPECT_EQ(sigaction(SIGUSR1, &old_usr1_, nullptr), 0);
    EXPECT_EQ(sigaction(SIGUSR2, &old_usr2_, nullptr), 0);
    FileioTest::TearDown();
  }
  static void Install(int sig, void (*handler)(int), struct sigaction* old) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ASSERT_EQ(sigaction(sig, &action, old), 0);
  }
  // The output FIFO "fifo" created through CreateOutputFile, with a reader
  // that is open but reads only when the test says so; returns the output.
  int OpenFifoOutput() {
    const fs::path fifo = dir_ / "fifo";
    EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    reader_ = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    EXPECT_GE(reader_, 0);
    input_ = OpenInputFile((dir_ / "in").c_str());
    EXPECT_GE(input_, 0);
    int out = -1;
    EXPECT_EQ(CreateOutputFile(fifo.c_str(), input_, &out), CreateResult::kCreated);
    return out;
  }
  // Everything the FIFO holds and will get until the writer closes it.
  std::string Drain() {
    std::string got;
    char buffer[65536];
    for (;;) {
      struct pollfd ready = {reader_, POLLIN, 0};
      if (poll(&ready, 1, -1) < 0) {
        ADD_FAILURE() << "poll: " << errno;
        return got;
      }
      const ssize_t n = read(reader_, buffer, sizeof buffer);
      if (n == 0) return got;
      if (n < 0 && errno == EAGAIN) continue;
      if (n < 0) {
        ADD_FAILURE() << "read: " << errno;
        return got;
      }
      got.append(buffer, static_cast<std::size_t>(n));
    }
  }
  void CloseFifo() {
    EXPECT_EQ(close(reader_), 0);
    EXPECT_TRUE(CloseFile(input_));
  }

  struct sigaction old_usr1_ {
  }, old_usr2_{};
  int reader_ = -1, input_ = -1;
};

// A write into a pipe that its reader does not empty waits, after the wait
// hook; a Ctrl-C then ends the wait, while any other signal leaves the write
// to go on once the reader takes the bytes.
TEST_F(FileioBreakTest, AWriteWaitingOnAFullPipeEndsByACtrlCAlone) {
  struct Row {
    const char* name;
    int signal;
    IoResult result;
  };
  const Row rows[] = {
      {"Ctrl-C", SIGUSR1, IoResult::kInterrupted},
      {"another signal", SIGUSR2, IoResult::kDone},
  };
  const std::string bytes = Pattern(kMegabyte);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    g_break = 0;
    g_other_signal = false;
    const int out = OpenFifoOutput();
    // The open called the wait hook too; from here on only the write does.
    g_waiting = false;
    IoResult result = IoResult::kFailed;
    std::thread writer([&] {
      result = WriteOutputBlock(out, bytes.data(), bytes.size());
      EXPECT_TRUE(CloseFile(out));
    });
    g_waiting.wait(false);
    ASSERT_EQ(pthread_kill(writer.native_handle(), row.signal), 0);
    std::string got;
    if (row.signal == SIGUSR2) {
      // The handler has run before anything is read, so the write took the
      // signal while it waited.
      while (!g_other_signal) std::this_thread::yield();
      got = Drain();
    }
    writer.join();
    EXPECT_EQ(result, row.result);
    if (row.result == IoResult::kDone) {
      EXPECT_TRUE(got == bytes) << got.size() << " bytes came through";
    }
    EXPECT_EQ(g_break, row.signal == SIGUSR1 ? 1 : 0);
    CloseFifo();
    fs::remove(dir_ / "fifo");
  }
}

// A call that stops short, and a wait that begins, while a Ctrl-C is pending
// ends there without a signal of its own: the one that set the flag may
// have come just before the call.
TEST_F(FileioBreakTest, ACallThatStopsShortOrWaitsLooksAtTheBreakFlag) {
  struct Row {
    const char* name;
    bool ctrl_c;
    std::function<IoResult()> call;
    IoResult result;
  };
  // A pipe holding 10 bytes and no writer: a read of 20 stops short.
  const auto short_read = [] {
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    EXPECT_EQ(write(ends[1], "0123456789", 10), 10);
    EXPECT_EQ(close(ends[1]), 0);
    char buffer[20];
    const IoResult result = ReadBlock(ends[0], buffer, sizeof buffer);
    EXPECT_EQ(close(ends[0]), 0);
    return result;
  };
  // A file-size limit of 10 bytes: a write of 20 stops short, the next one
  // fails with EFBIG.
  const auto short_write = [this] {
    struct rlimit old_limit, limit;
    EXPECT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    limit = old_limit;
    limit.rlim_cur = 10;
    const auto old_xfsz = signal(SIGXFSZ, SIG_IGN);
    EXPECT_NE(old_xfsz, SIG_ERR);
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const int in = OpenInputFile((dir_ / "in").c_str());
    int out = -1;
    EXPECT_EQ(CreateOutputFile((dir_ / "out").c_str(), in, &out), CreateResult::kCreated);
    const IoResult result = WriteOutputBlock(out, "01234567890123456789", 20);
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &old_limit), 0);
    EXPECT_NE(signal(SIGXFSZ, old_xfsz), SIG_ERR);
    EXPECT_TRUE(CloseFile(out));
    EXPECT_TRUE(CloseFile(in));
    EXPECT_EQ(Content(dir_ / "out"), "0123456789");
    return result;
  };
  // A FIFO filled up to the last byte it takes, then a write of one page:
  // it finds no room and waits at once.
  const auto wait_on_full_pipe = [this] {
    const int out = OpenFifoOutput();
    const std::string page(4096, 'p');
    while (write(out, page.data(), page.size()) > 0) {
    }
    EXPECT_EQ(errno, EAGAIN);
    const IoResult result = WriteOutputBlock(out, page.data(), page.size());
    EXPECT_TRUE(CloseFile(out));
    CloseFifo();
    return result;
  };
  const Row rows[] = {
      {"a read that stops short, Ctrl-C pending", true, short_read, IoResult::kInterrupted},
      {"a read that stops short at the end", false, short_read, IoResult::kFailed},
      {"a write that a size limit cuts short, Ctrl-C pending", true, short_write,
       IoResult::kInterrupted},
      {"a write that a size limit cuts short", false, short_write, IoResult::kFailed},
      {"a write that must wait, Ctrl-C pending", true, wait_on_full_pipe, IoResult::kInterrupted},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    g_break = row.ctrl_c ? 1 : 0;
    EXPECT_EQ(row.call(), row.result);
    fs::remove(dir_ / "out");
    fs::remove(dir_ / "fifo");
  }
}

// The open of a FIFO that nobody reads waits for its reader, but not through
// a Ctrl-C, also one that came before the open began; nothing is created.
TEST_F(FileioBreakTest, TheOpenOfAFifoWithoutReaderEndsByACtrlC) {
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int in = OpenInputFile((dir_ / "in").c_str());
  ASSERT_GE(in, 0);
  g_break = 1;
  int out = -1;
  EXPECT_EQ(CreateOutputFile(fifo.c_str(), in, &out), CreateResult::kInterrupted);
  EXPECT_EQ(out, -1);
  EXPECT_TRUE(g_waiting) << "the wait hook comes before the wait";
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(CloseFile(in));
}

}  // namespace
