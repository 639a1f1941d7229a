#include "programs/vup/run.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lib/console/console.h"
#include "lib/fileio/fileio.h"
#include "programs/vup/core.h"
#include "lib/real6/real6.h"
#include "programs/tool/progress.h"

namespace vup {

namespace {

// The dash of the second banner line stands where the siblings' do: column
// 17 less the length of the tool's name.
constexpr std::string_view kBannerTitle = "VUP v1.0 sample file packer (c) ORVALE tools";
constexpr std::string_view kBannerSubtitle = "             - for use with ORVALE v1.0";
static_assert(kBannerTitle.size() <= 79);

constexpr std::string_view kUsage[] = {
    "Syntax :  VUP [--tolerance N] <infile> <outfile>",
    "",
    "          <infile>  - sample file of player levels to be VUPped",
    "          <outfile> - output VUP file",
    "          N         - largest level error allowed, 0 to 63 (default 0)",
    "",
    "Example: VUP EXAMPLE.SMP EXAMPLE.VUP",
};

constexpr std::string_view kInvalidTolerance = "Invalid tolerance: 0 to 63.";
constexpr std::string_view kInputNotFound = "Input file not found";
constexpr std::string_view kCannotCreate = "Cannot create output file";
constexpr std::string_view kReadError = "Error reading input file";
constexpr std::string_view kWriteError = "Error writing output file";
constexpr std::string_view kCloseError = "Error closing output file";

// Pass 1 draws NORMIFY's pass-1 text; a failure blanks the line over the
// text's width and writes its message from column 1.
constexpr std::string_view kPass1Label = "Analyzing : ";
// Pass 2 draws UNVUP's counters: the input bytes loaded before each block
// and the bytes written so far.
constexpr std::string_view kPass2Label = "Packing : ";

// Program-wide storage for the one file pair of the run: nothing is
// allocated while it goes on, whatever the input's size.
std::uint8_t g_input_block[kPackBlockSize];
std::uint8_t g_output_block[kPackBlockSize + PackEncoder::kOutputSlack];
Packer g_packer;

// A pass-1 failure: the input closed (only read, so a failed close loses
// nothing) and the line blanked for the message to stand alone on it.
void EndPass1(tool::ProgressField field, int input_fd) {
  static_cast<void>(CloseFile(input_fd));
  tool::BlankProgressLine(field.row);
}

tool::Outcome FailPass1(tool::ProgressField field, std::string_view message, int input_fd) {
  EndPass1(field, input_fd);
  return tool::ReportFailure(message);
}

// "Not a player level: offset 1234 holds 0".
tool::Outcome FailNotALevel(tool::ProgressField field, std::int64_t offset, std::uint8_t value,
                            int input_fd) {
  EndPass1(field, input_fd);
  WriteText("Not a player level: offset ");
  WriteInteger(offset, 0);
  WriteText(" holds ");
  WriteInteger(value, 0);
  WriteLine();
  return tool::Outcome::kFailed;
}

// The steps of codes 4 to 15, each with its sign.
void DrawSteps(const VupSteps& steps) {
  WriteText("Delta steps :");
  for (std::int8_t step : steps) {
    WriteText(step >= 0 ? " +" : " ");
    WriteInteger(step, 0);
  }
  WriteLine();
}

struct Pass2 {
  tool::ProgressField field;
  int input_fd = -1, output_fd = -1;
  std::int64_t written = 0;

  void DrawLoaded(std::int64_t loaded) const { tool::DrawLoadedCount(field, loaded); }
  // Writes `length` bytes of `bytes` and redraws the written count, also
  // after no bytes: a loaded count of seven or more digits has drawn its
  // " / " over the count's first column; false when the write failed.
  bool Write(const std::uint8_t* bytes, std::size_t length) {
    written += static_cast<std::int64_t>(length);
    if (!WriteBlock(output_fd, bytes, length)) return false;
    tool::DrawSavedCount(field, written);
    return true;
  }
  // A failure's message at the cursor, on the progress line as last drawn.
  tool::Outcome Fail(std::string_view message) const {
    const tool::Outcome outcome = tool::ReportFailure(message);
    static_cast<void>(CloseFile(input_fd));
    static_cast<void>(CloseFile(output_fd));
    return outcome;
  }
};

// "29228 -> 15287 bytes (52.30%), largest error 0, RMS error 0.00".
void DrawSummary(std::int64_t total, std::int64_t written, const PackStats& stats) {
  WriteInteger(total, 0);
  WriteText(" -> ");
  WriteInteger(written, 0);
  WriteText(" bytes (");
  WriteFixed(tool::PercentOf(written, total), 2, 2);
  WriteText("%), largest error ");
  WriteInteger(stats.largest_error, 0);
  WriteText(", RMS error ");
  const std::int64_t rms = RmsHundredths(stats.squared_error, stats.samples + 1);
  WriteFixed(RealDivide(RealFromInteger(rms), RealFromInteger(100)), 2, 2);
  WriteLine();
}

// Pass 2 and the end of the run: the input read again from its start, the
// header, the codes of every block, the rest, both files closed.
tool::Outcome PackFile(Pass2& pass, std::int64_t total) {
  Packer& packer = g_packer;
  const VupHeaderBytes header = packer.Header();
  if (!pass.Write(header.data(), header.size())) return pass.Fail(kWriteError);
  // An input whose size has changed since pass 1 no longer has the steps
  // the table was chosen for: it fails like a read.
  if (!SeekToStart(pass.input_fd) || FileSize(pass.input_fd) != total) {
    pass.DrawLoaded(0);
    return pass.Fail(kReadError);
  }
  std::int64_t remaining = total;
  std::size_t skip = 1;  // the first byte is in the header
  while (remaining > 0) {
    pass.DrawLoaded(total - remaining);
    const std::size_t length = NextBlockLength(remaining, kPackBlockSize);
    if (!ReadBlock(pass.input_fd, g_input_block, length)) return pass.Fail(kReadError);
    remaining -= static_cast<std::int64_t>(length);
    const std::uint8_t* levels = g_input_block + skip;
    const std::size_t count = length - skip;
    skip = 0;
    // Bytes that are no longer levels: the input changed since pass 1.
    if (FindNonLevel(levels, count) != count) return pass.Fail(kReadError);
    const std::size_t bytes = packer.Pack(levels, count, g_output_block);
    if (!pass.Write(g_output_block, bytes)) return pass.Fail(kWriteError);
  }
  const std::size_t rest = packer.Finish(g_output_block);
  pass.DrawLoaded(total);
  if (!pass.Write(g_output_block, rest)) return pass.Fail(kWriteError);
  WriteLine();

  static_cast<void>(CloseFile(pass.input_fd));  // only read: a failed close loses nothing
  if (!CloseFile(pass.output_fd)) return tool::ReportFailure(kCloseError);
  DrawSummary(total, pass.written, packer.stats());
  return tool::Outcome::kCompleted;
}

// Pass 1: the first byte alone, then blocks; every byte after the first
// must be a level. On a failure the input is closed.
tool::Outcome AnalyzeFile(tool::ProgressField field, int input_fd, std::int64_t total,
                          std::uint8_t tolerance) {
  std::uint8_t first_byte = 0;
  if (total < 1 || !ReadBlock(input_fd, &first_byte, 1)) {
    static_cast<void>(CloseFile(input_fd));
    return tool::ReportFailure(kReadError);
  }
  Packer& packer = g_packer;
  packer.Start(first_byte, static_cast<std::uint64_t>(total), tolerance);
  std::int64_t remaining = total - 1;
  while (remaining > 0) {
    tool::DrawAnalysisProgress(field, total, remaining);
    const std::size_t length = NextBlockLength(remaining, kPackBlockSize);
    if (!ReadBlock(input_fd, g_input_block, length))
      return FailPass1(field, kReadError, input_fd);
    const std::int64_t offset = total - remaining;
    remaining -= static_cast<std::int64_t>(length);
    const std::size_t valid = packer.Analyze(g_input_block, length);
    if (valid != length)
      return FailNotALevel(field, offset + static_cast<std::int64_t>(valid), g_input_block[valid],
                           input_fd);
  }
  tool::DrawAnalysisProgress(field, total, remaining);
  WriteLine();
  return tool::Outcome::kCompleted;
}

}  // namespace

void ShowBanner() { tool::PrintBanner(kBannerTitle, kBannerSubtitle); }

void ShowUsage() { tool::PrintLines(kUsage); }

void ShowInvalidTolerance() { tool::PrintLine(kInvalidTolerance); }

tool::Outcome RunVup(const char* input_name, const char* output_name, std::uint8_t tolerance) {
  WriteText(kPass1Label);
  const tool::ProgressField field1 = tool::TakeProgressField();
  const int input_fd = OpenInputFile(input_name);
  if (input_fd < 0) return tool::ReportFailure(kInputNotFound);
  // The output name is refused before anything is read when no output can
  // be created under it; the output itself is created only once the input
  // has passed.
  if (!tool::CheckOutput(output_name, input_fd, kCannotCreate)) return tool::Outcome::kFailed;

  const std::int64_t total = FileSize(input_fd);
  if (AnalyzeFile(field1, input_fd, total, tolerance) == tool::Outcome::kFailed) {
    // The output name is never opened now.
    tool::ForgoOutput(output_name);
    return tool::Outcome::kFailed;
  }

  Packer& packer = g_packer;
  packer.ChooseTable();
  DrawSteps(packer.steps());

  WriteText(kPass2Label);
  Pass2 pass;
  pass.field = tool::TakeProgressField();
  pass.input_fd = input_fd;
  pass.output_fd = tool::CreateOutput(output_name, input_fd, kCannotCreate);
  if (pass.output_fd < 0) return tool::Outcome::kFailed;
  return PackFile(pass, total);
}

}  // namespace vup
