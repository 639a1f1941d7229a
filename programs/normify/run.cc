#include "programs/normify/run.h"

#include "lib/console/console.h"
#include "lib/fileio/fileio.h"
#include "programs/normify/core.h"
#include "programs/tool/progress.h"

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

void DrawPass2(ProgressField field, std::int64_t total, std::int64_t remaining) {
  MoveCursor(field.column, field.row);
  WriteInteger(total - remaining, kCountWidth);
  WriteText(" = %");
  WriteFixed(PercentOf(total - remaining, total), 2, 2);
}

void DrawWritten(ProgressField field, std::int64_t written) {
  MoveCursor(static_cast<std::uint8_t>(field.column + kCounterOffset), field.row);
  WriteText("----> ");
  WriteInteger(written, kCountWidth);
}

// After a failure's message: both files closed, the input first; the run is
// over whatever the closes report.
Outcome CloseAfterFailure(int input_fd, int output_fd) {
  static_cast<void>(CloseFile(input_fd));
  static_cast<void>(CloseFile(output_fd));
  return Outcome::kFailed;
}

// Both passes on `input_fd` (open, at its start) into `output_fd` (just
// created, empty); both files are closed on every path.
Outcome ConvertSampleFile(int input_fd, int output_fd, std::uint8_t mask) {
  // First byte: read alone; it takes no part in the range but is converted.
  const std::int64_t total = FileSize(input_fd);
  std::int64_t remaining = total;
  std::uint8_t first_byte;
  if (total < 1 || !ReadBlock(input_fd, &first_byte, 1)) {
    PrintLine(kReadFailed);
    return CloseAfterFailure(input_fd, output_fd);
  }
  remaining -= 1;

  // Pass 1: range analysis.
  WriteText("Analyzing : ");
  ProgressField field = TakeProgressField();
  Range range;
  while (remaining > 0) {
    DrawAnalysisProgress(field, total, remaining);
    const std::size_t length = NextBlockLength(remaining, kBlockSize);
    if (!ReadBlock(input_fd, g_input_block, length)) {
      BlankProgressLine(field.row);
      PrintLine(kReadFailed);
      WriteLine();
      return CloseAfterFailure(input_fd, output_fd);
    }
    remaining -= static_cast<std::int64_t>(length);
    ScanRange(g_input_block, length, mask, range);
  }
  DrawAnalysisProgress(field, total, remaining);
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
  field = TakeProgressField();
  if (!at_start || remaining != total) {
    DrawPass2(field, total, total);
    PrintLine(kReadFailedPass2);
    return CloseAfterFailure(input_fd, output_fd);
  }
  const ByteTable byte_levels = ByteLevels(BuildLevelMap(range, scale), mask);
  std::int64_t written = 0;
  while (remaining > 0) {
    DrawPass2(field, total, remaining);
    const std::size_t length = NextBlockLength(remaining, kBlockSize);
    if (!ReadBlock(input_fd, g_input_block, length)) {
      PrintLine(kReadFailedPass2);
      return CloseAfterFailure(input_fd, output_fd);
    }
    MapBlock(g_input_block, length, byte_levels, g_output_block);
    // Each block leaves as one write of its own length.
    written += static_cast<std::int64_t>(length);
    if (!WriteBlock(output_fd, g_output_block, length)) {
      PrintLine(kWriteFailed);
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
  if (!input_closed || !output_closed) return ReportFailure(kCloseFailed);
  return Outcome::kCompleted;
}

}  // namespace

void ShowBanner() { PrintBanner(kBannerLine, kBannerSubtitle); }

void ShowUsage(bool wrong_count) {
  if (wrong_count) {
    ShowInvalidParameters();
    WriteLine();
  }
  PrintLines(kUsage);
}

Outcome RunNormify(const char* input_name, const char* output_name, std::uint8_t mask) {
  const int input_fd = OpenInputFile(input_name);
  if (input_fd < 0) return ReportFailure(kInputNotFound);
  const int output_fd = CreateOutput(output_name, input_fd, kCannotCreate);
  if (output_fd < 0) return Outcome::kFailed;
  return ConvertSampleFile(input_fd, output_fd, mask);
}
