#include "programs/normify/run.h"

#include "lib/console/console.h"
#include "lib/fileio/fileio.h"
#include "programs/normify/core.h"
#include "programs/tool/progress.h"

namespace normify {

namespace {

constexpr std::string_view kUsage[] = {
    "Syntax: NORMIFY <infile> <outfile> [signed]",
    "",
    "        <infile>  - input file to be fixed",
    "        <outfile> - output (fixed amplitude) file (non-vupped)",
    "",
    " Optional parameter \"signed\" makes NORMIFY to treat input file bytes",
    " as short integers.",
    "",
};

static_assert(kBannerLine.size() <= 79);

constexpr std::string_view kInputNotFound = "Input sample file not found.";
constexpr std::string_view kCannotCreate = "Cannot open output file";
constexpr std::string_view kReadFailed = "Error reading sample file";
constexpr std::string_view kReadFailedPass2 = "Error reading sample file.";
constexpr std::string_view kWriteFailed = "Error writing fixed file.";
constexpr std::string_view kCloseFailed = "Error closing fixed file.";

// Columns from the pass-2 progress field to its written counter.
constexpr std::uint8_t kCounterOffset = 17;
constexpr std::int16_t kCountWidth = 6;

// Program-wide buffers: nothing is allocated while the run goes on.
std::uint8_t g_input_block[kBlockSize];
std::uint8_t g_output_block[kBlockSize];

void DrawPass2(tool::ProgressField field, std::int64_t total, std::int64_t remaining) {
  MoveCursor(field.column, field.row);
  WriteInteger(total - remaining, kCountWidth);
  WriteText(" = %");
  WriteFixed(tool::PercentOf(total - remaining, total), 2, 2);
}

void DrawWritten(tool::ProgressField field, std::int64_t written) {
  MoveCursor(static_cast<std::uint8_t>(field.column + kCounterOffset), field.row);
  WriteText("----> ");
  WriteInteger(written, kCountWidth);
}

// After a failure's message: both files closed, the input first; the run is
// over whatever the closes report.
tool::Outcome CloseAfterFailure(int input_fd, int output_fd) {
  static_cast<void>(CloseFile(input_fd));
  static_cast<void>(CloseFile(output_fd));
  return tool::Outcome::kFailed;
}

// Both passes on `input_fd` (open, at its start) into `output_fd` (just
// created, empty); both files are closed on every path.
tool::Outcome ConvertSampleFile(int input_fd, int output_fd, std::uint8_t mask) {
  // First byte: read alone; it takes no part in the range but is converted.
  const std::int64_t total = FileSize(input_fd);
  std::int64_t remaining = total;
  std::uint8_t first_byte;
  if (total < 1 || !ReadBlock(input_fd, &first_byte, 1)) {
    tool::PrintLine(kReadFailed);
    return CloseAfterFailure(input_fd, output_fd);
  }
  remaining -= 1;

  // Pass 1: range analysis.
  WriteText("Analyzing : ");
  tool::ProgressField field = tool::TakeProgressField();
  Range range;
  while (remaining > 0) {
    tool::DrawAnalysisProgress(field, total, remaining);
    const std::size_t length = NextBlockLength(remaining, kBlockSize);
    if (!ReadBlock(input_fd, g_input_block, length)) {
      tool::BlankProgressLine(field.row);
      tool::PrintLine(kReadFailed);
      WriteLine();
      return CloseAfterFailure(input_fd, output_fd);
    }
    remaining -= static_cast<std::int64_t>(length);
    ScanRange(g_input_block, length, mask, range);
  }
  tool::DrawAnalysisProgress(field, total, remaining);
  WriteLine();
  WriteLine();

  // The range line.
  const Real6 scale = ComputeScale(range);
  WriteInteger(range.min, 0);
  WriteText("-");
  WriteInteger(range.max, 0);
  WriteText(" => * ");
  WriteScientific(scale);
  WriteLine();

  // Pass 2: conversion. The size is taken again after the seek; an input
  // that has changed size since pass 1 would be converted with a range that
  // is no longer its own, so it fails like a read before the first block.
  const bool at_start = SeekToStart(input_fd);
  remaining = FileSize(input_fd);
  WriteText("Fixing : ");
  field = tool::TakeProgressField();
  if (!at_start || remaining != total) {
    DrawPass2(field, total, total);
    tool::PrintLine(kReadFailedPass2);
    return CloseAfterFailure(input_fd, output_fd);
  }
  const ByteTable byte_levels = ByteLevels(BuildLevelMap(range, scale), mask);
  std::int64_t written = 0;
  while (remaining > 0) {
    DrawPass2(field, total, remaining);
    const std::size_t length = NextBlockLength(remaining, kBlockSize);
    if (!ReadBlock(input_fd, g_input_block, length)) {
      tool::PrintLine(kReadFailedPass2);
      return CloseAfterFailure(input_fd, output_fd);
    }
    MapBlock(g_input_block, length, byte_levels, g_output_block);
    // Each block leaves as one write of its own length.
    written += static_cast<std::int64_t>(length);
    if (!WriteBlock(output_fd, g_output_block, length)) {
      tool::PrintLine(kWriteFailed);
      return CloseAfterFailure(input_fd, output_fd);
    }
    DrawWritten(field, written);
    remaining -= static_cast<std::int64_t>(length);
  }
  DrawPass2(field, total, remaining);
  DrawWritten(field, written);
  WriteLine();

  const bool input_closed = CloseFile(input_fd);
  const bool output_closed = CloseFile(output_fd);
  if (!input_closed || !output_closed) return tool::ReportFailure(kCloseFailed);
  return tool::Outcome::kCompleted;
}

}  // namespace

void ShowBanner() { tool::PrintBanner(kBannerLine, kBannerSubtitle); }

void ShowUsage(bool wrong_count) {
  if (wrong_count) {
    tool::ShowInvalidParameters();
    WriteLine();
  }
  tool::PrintLines(kUsage);
}

tool::Outcome RunNormify(const char* input_name, const char* output_name, std::uint8_t mask) {
  const int input_fd = OpenInputFile(input_name);
  if (input_fd < 0) return tool::ReportFailure(kInputNotFound);
  const int output_fd = tool::CreateOutput(output_name, input_fd, kCannotCreate);
  if (output_fd < 0) return tool::Outcome::kFailed;
  return ConvertSampleFile(input_fd, output_fd, mask);
}

}  // namespace normify
