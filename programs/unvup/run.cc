// SPDX-License-Identifier: MIT
#include "programs/unvup/run.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include <sys/stat.h>

#include "lib/console/console.h"
#include "lib/fileio/fileio.h"
#include "lib/vup/format.h"
#include "programs/tool/file_pair.h"
#include "programs/tool/progress.h"
#include "programs/unvup/core.h"

namespace unvup {

namespace {

// The progress line: the loaded count and the written count.
constexpr std::string_view kProgressLabel = "loaded/saved : ";

constexpr std::string_view kBannerTitle = "UNVUP v1.0 sample file UNVUPper (c) ORVALE tools";
constexpr std::string_view kBannerSubtitle = "           - for use with ORVALE v1.0";
static_assert(kBannerTitle.size() <= 79);

constexpr std::string_view kUsage[] = {
    "Syntax :  UNVUP <infile> <outfile>",
    "",
    "          <infile>  - VUPped file to be UNVUPped",
    "          <outfile> - output sample file",
    "",
    "Example: UNVUP EXAMPLE.VUP EXAMPLE.SMP",
};

// Program-wide storage for the one file pair of the run: nothing is
// allocated while it goes on.
std::uint8_t g_input_block[kInputBlockSize];
std::optional<Expander> g_expander;

struct Progress {
  tool::ProgressField field;
  std::int64_t written = 0;  // bytes written to the output, the first sample included
  bool written_drawn = false;

  void DrawLoaded(std::int64_t loaded) const { tool::DrawLoadedCount(field, loaded); }
  void DrawWritten() {
    tool::DrawSavedCount(field, written);
    written_drawn = true;
  }
};

// After a call that a Ctrl-C cut short: the cursor behind the written count
// where one is drawn (the loaded count's drawing leaves it on the written
// count's first column), so that the "^C" covers neither, then the files
// closed.
tool::Outcome Interrupted(tool::FilePair& files, const Progress& progress) {
  if (progress.written_drawn) tool::MoveBehindSavedCount(progress.field, progress.written);
  return files.Interrupted();
}

// kFailed after `message` for a failure of `step`, or the interruption, for
// a call that did not come to kDone.
tool::Outcome Failed(tool::FilePair& files, const Progress& progress, IoResult result,
                     std::string_view message, tool::FailedStep step) {
  if (result == IoResult::kInterrupted) return Interrupted(files, progress);
  return files.Fail(message, step);
}

// Writes `bytes` to the output and to the listening copy, and redraws the
// written count, also after no bytes; kCompleted, or the end of a failure.
tool::Outcome WriteOutput(tool::FilePair& files, std::span<const std::uint8_t> bytes,
                          Progress& progress) {
  const IoResult wrote = WriteOutputBlock(files.output(), bytes.data(), bytes.size());
  if (wrote != IoResult::kDone)
    return Failed(files, progress, wrote, tool::kWriteError, tool::FailedStep::kWrite);
  if (!files.WriteListen(bytes))
    return files.Fail(tool::kListenWriteError, tool::FailedStep::kListen);
  progress.written += static_cast<std::int64_t>(bytes.size());
  progress.DrawWritten();
  return tool::Outcome::kCompleted;
}

// The three parts of the header before the codes, one read each.
IoResult ReadHeader(int input_fd, std::uint8_t* delta_table, std::uint8_t* ignored,
                    std::uint8_t* stored_first) {
  IoResult read = ReadBlock(input_fd, delta_table, kDeltaTableSize);
  if (read == IoResult::kDone) read = ReadBlock(input_fd, ignored, kIgnoredHeaderSize);
  if (read == IoResult::kDone) read = ReadBlock(input_fd, stored_first, 1);
  return read;
}

// Whether `fd` is a regular file, whose size tells how much is to come;
// standard input as a pipe or a device is read as it comes instead.
bool IsRegularFile(int fd) {
  struct stat info;
  // A descriptor that fstat cannot examine is read as a stream, whose reads
  // then report what is wrong.
  return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

// The codes of an input read as it comes, after the header and the first
// sample: every read's bytes decoded until the end of the input, the loaded
// count drawn before each read.
tool::Outcome ExpandStream(tool::FilePair& files, Progress& progress,
                           const std::uint8_t (&delta_table)[kDeltaTableSize],
                           std::uint8_t first_value) {
  Expander& expander = g_expander.emplace(delta_table, first_value);
  std::int64_t loaded = static_cast<std::int64_t>(kVupHeaderSize);
  for (;;) {
    progress.DrawLoaded(loaded);
    std::size_t got = 0;
    const IoResult read = ReadSome(files.input(), g_input_block, kInputBlockSize, &got);
    if (read != IoResult::kDone)
      return Failed(files, progress, read, tool::kReadError, tool::FailedStep::kRead);
    if (got == 0) break;
    loaded += static_cast<std::int64_t>(got);
    const std::span<const std::uint8_t> chunk = expander.Decode(g_input_block, got);
    if (chunk.empty()) continue;
    const tool::Outcome wrote = WriteOutput(files, chunk, progress);
    if (wrote != tool::Outcome::kCompleted) return wrote;
  }
  progress.DrawLoaded(loaded);
  const tool::Outcome rest = WriteOutput(files, expander.Rest(), progress);
  if (rest != tool::Outcome::kCompleted) return rest;
  return files.Close();
}

// The header, the first sample and every block of codes; a failure's
// message stands at the cursor, on the progress line as last drawn.
tool::Outcome Expand(tool::FilePair& files, Progress& progress) {
  const int input_fd = files.input();
  std::uint8_t delta_table[kDeltaTableSize];
  std::uint8_t ignored[kIgnoredHeaderSize];
  std::uint8_t stored_first = 0;
  const IoResult header = ReadHeader(input_fd, delta_table, ignored, &stored_first);
  if (header != IoResult::kDone)
    return Failed(files, progress, header, tool::kReadError, tool::FailedStep::kRead);

  const std::uint8_t first_value = FirstSampleValue(stored_first);
  const std::uint8_t first_byte = FirstOutputByte(first_value);
  const IoResult first = WriteOutputBlock(files.output(), &first_byte, 1);
  if (first != IoResult::kDone)
    return Failed(files, progress, first, tool::kWriteError, tool::FailedStep::kWrite);
  if (!files.WriteListen({&first_byte, 1}))
    return files.Fail(tool::kListenWriteError, tool::FailedStep::kListen);
  progress.written = 1;

  if (!IsRegularFile(input_fd)) return ExpandStream(files, progress, delta_table, first_value);
  const std::int64_t total = FileSize(input_fd);
  if (total < static_cast<std::int64_t>(kVupHeaderSize)) {
    errno = 0;  // a short file, no system error
    return files.Fail(tool::kReadError, tool::FailedStep::kRead);
  }
  std::int64_t remaining = total - static_cast<std::int64_t>(kVupHeaderSize);

  Expander& expander = g_expander.emplace(delta_table, first_value);
  // The loaded count is drawn before each block is read: 17 (the header)
  // before the first. A file of the header alone reads one empty block.
  do {
    progress.DrawLoaded(total - remaining);
    const std::size_t length = NextBlockLength(remaining, kInputBlockSize);
    const IoResult read = ReadBlock(input_fd, g_input_block, length);
    // An input that became shorter (or longer) under the run changed: what
    // was written of it stands for neither version and goes.
    if (read == IoResult::kInterrupted) return Interrupted(files, progress);
    if (read != IoResult::kDone) return files.FailRead(tool::kReadError, total);
    remaining -= static_cast<std::int64_t>(length);
    const std::span<const std::uint8_t> chunk = expander.Decode(g_input_block, length);
    if (chunk.empty()) continue;
    const tool::Outcome wrote = WriteOutput(files, chunk, progress);
    if (wrote != tool::Outcome::kCompleted) return wrote;
  } while (remaining > 0);

  progress.DrawLoaded(total);
  const tool::Outcome rest = WriteOutput(files, expander.Rest(), progress);
  if (rest != tool::Outcome::kCompleted) return rest;
  return files.Close();
}

}  // namespace

// The options, after the usage text of --help and -h.
constexpr std::string_view kOptionLines[] = {
    "",
    "Options:",
};

void ShowHelp() {
  ShowUsage();
  tool::PrintLines(kOptionLines);
  tool::PrintListenOptions("the output's levels", false);
  tool::PrintSharedOptions(".smp");
}

void ShowBanner() { tool::PrintBanner(kBannerTitle, kBannerSubtitle); }

void ShowUsage() { tool::PrintLines(kUsage); }

tool::Outcome RunUnvup(const char* input_name, const char* output_name,
                       const tool::ListenRequest& listen) {
  WriteText(kProgressLabel);
  Progress progress;
  progress.field = tool::TakeProgressField();

  tool::FilePair files(input_name, output_name, tool::kFileMessages);
  const tool::Outcome opened = files.OpenInput();
  if (opened != tool::Outcome::kCompleted) return opened;
  const tool::Outcome created = files.CreateOutputAndListen(listen);
  if (created != tool::Outcome::kCompleted) return created;
  return Expand(files, progress);
}

}  // namespace unvup
