#include "normify/conversion.h"

#include <string_view>

#include "console/console.h"
#include "fileio/fileio.h"
#include "tool/tool.h"

namespace {

constexpr std::string_view kReadFailed = "Error reading sample file";
constexpr std::string_view kReadFailedPass2 = "Error reading sample file.";
constexpr std::string_view kWriteFailed = "Error writing fixed file.";
constexpr std::string_view kCloseFailed = "Error closing fixed file.";
constexpr std::string_view kBlankProgressLine =
    "                                                              ";  // 62 blanks
static_assert(kBlankProgressLine.size() == 62);

// Columns from the pass-2 progress field to its written counter.
constexpr std::uint8_t kCounterOffset = 17;
constexpr std::int16_t kCountWidth = 6;

// Pass 1 keeps this many running minima and maxima side by side, so that the
// loop over them is a plain vector min/max the compiler emits at -O2.
constexpr std::size_t kLanes = 32;

ByteTable g_conversion;
std::uint8_t g_input_block[kBlockSize];
std::uint8_t g_output_buffer[kBlockSize];

struct ProgressField {
  std::uint8_t x = 0, y = 0;
};

ProgressField TakeProgressField() { return {CursorColumn(), CursorRow()}; }

Real6 Percentage(std::int64_t total, std::int64_t remaining) {
  Real6 fraction = RealDivide(RealFromInteger(total - remaining), RealFromInteger(total));
  return RealMultiply(fraction, RealFromInteger(100));
}

void DrawPass1(ProgressField field, std::int64_t total, std::int64_t remaining) {
  MoveCursor(field.x, field.y);
  WriteFixed(Percentage(total, remaining), 2, 2);
  WriteText("% done, ");
  WriteInteger(remaining, kCountWidth);
  WriteText(" bytes to go.");
}

void DrawPass2(ProgressField field, std::int64_t total, std::int64_t remaining) {
  MoveCursor(field.x, field.y);
  WriteInteger(total - remaining, kCountWidth);
  WriteText(" = %");
  WriteFixed(Percentage(total, remaining), 2, 2);
}

void DrawWritten(ProgressField field, std::int64_t written) {
  MoveCursor(static_cast<std::uint8_t>(field.x + kCounterOffset), field.y);
  WriteText("----> ");
  WriteInteger(written, kCountWidth);
}

// Pass-2 output. PutBytes collects the levels of a block in the output
// buffer; FlushOutput hands them to the file and redraws the written counter.
// A block holds at most kBlockSize bytes and the buffer is flushed after every
// block, so it fills, if at all, with a block's last byte: each block leaves as
// one write of its own length, and the flush after a full block writes nothing
// and only draws the counter again.
struct Output {
  int fd = -1;
  ProgressField field;
  std::size_t count = 0;
  std::int64_t written = 0;
  bool failed = false;  // a write failed; the message is the caller's
};

Output g_output;
ByteTable g_level_of_byte;

void FlushOutput() {
  g_output.written += static_cast<std::int64_t>(g_output.count);
  if (!WriteBlock(g_output.fd, g_output_buffer, g_output.count)) {
    g_output.failed = true;
    return;
  }
  DrawWritten(g_output.field, g_output.written);
  g_output.count = 0;
}

// PutByte for every byte of a block, with its one lookup per byte through the
// combined table; the loop keeps the buffer position in a register, where a
// byte-at-a-time PutByte would load and store the program-wide count each time.
void PutBytes(const std::uint8_t* bytes, std::size_t length) {
  std::uint8_t* out = g_output_buffer + g_output.count;
  for (std::size_t i = 0; i < length; ++i) out[i] = g_level_of_byte[bytes[i]];
  g_output.count += length;
  if (g_output.count == kBlockSize) FlushOutput();
}

// A pass reads kBlockSize bytes at a time and the rest in its last block.
std::size_t NextBlockLength(std::int64_t remaining) {
  return remaining < static_cast<std::int64_t>(kBlockSize) ? static_cast<std::size_t>(remaining)
                                                           : kBlockSize;
}

// On a failure path: the run is over whatever the closes report.
ConversionResult FailAndClose(int input_fd, int output_fd) {
  CloseFile(input_fd);
  CloseFile(output_fd);
  return ConversionResult::kFailed;
}

}  // namespace

// Both conversion tables are b ^ mask with mask 0 or 0x80 (their entry 0), so
// the smallest and largest converted value are exactly those of b ^ mask; that
// form needs no table lookup and lets the lanes below become vector min/max
// instructions.
void ScanRange(const std::uint8_t* bytes, std::size_t count, std::uint8_t& min,
               std::uint8_t& max) {
  const std::uint8_t mask = g_conversion[0];
  std::uint8_t lo[kLanes], hi[kLanes];
  for (std::size_t j = 0; j < kLanes; ++j) {
    lo[j] = min;
    hi[j] = max;
  }
  std::size_t i = 0;
  for (; i + kLanes <= count; i += kLanes) {
    for (std::size_t j = 0; j < kLanes; ++j) {
      std::uint8_t c = bytes[i + j] ^ mask;
      lo[j] = c < lo[j] ? c : lo[j];
      hi[j] = c > hi[j] ? c : hi[j];
    }
  }
  for (; i < count; ++i) {
    std::uint8_t c = bytes[i] ^ mask;
    lo[0] = c < lo[0] ? c : lo[0];
    hi[0] = c > hi[0] ? c : hi[0];
  }
  for (std::size_t j = 0; j < kLanes; ++j) {
    min = lo[j] < min ? lo[j] : min;
    max = hi[j] > max ? hi[j] : max;
  }
}

void BuildConversionTable(bool signed_input) {
  const std::uint8_t mask = signed_input ? 0x80 : 0x00;
  for (int b = 0; b < 256; ++b) g_conversion[b] = static_cast<std::uint8_t>(b ^ mask);
}

const ByteTable& ConversionTable() { return g_conversion; }

Real6 ComputeScale(std::uint8_t min, std::uint8_t max) {
  auto n = static_cast<std::int16_t>(max - min + 1);
  return RealDivide(RealFromInteger(kLevelSteps), RealFromInteger(n));
}

std::uint8_t ComputeLevel(std::uint8_t v, std::uint8_t min, const Real6& scale) {
  Real6 x = RealMultiply(RealFromInteger(v - min), scale);
  return static_cast<std::uint8_t>(RoundReal(x) + 1);
}

ByteTable BuildLevelMap(std::uint8_t min, std::uint8_t max, const Real6& scale) {
  ByteTable map;
  map.fill(1);
  if (min > max) return map;
  for (int v = min; v <= max; ++v) map[v] = ComputeLevel(static_cast<std::uint8_t>(v), min, scale);
  for (int v = max + 1; v < 256; ++v) map[v] = map[max];
  return map;
}

ConversionResult ConvertSampleFile(int input_fd, int output_fd) {
  // First byte: read alone; it takes no part in the range but is converted.
  const std::int64_t total = FileSize(input_fd);
  std::int64_t remaining = total;
  std::uint8_t first_byte;
  if (total < 1 || !ReadBlock(input_fd, &first_byte, 1)) {
    PrintLine(kReadFailed);
    return FailAndClose(input_fd, output_fd);
  }
  remaining -= 1;

  // Pass 1: range analysis.
  WriteText("Analyzing : ");
  ProgressField field = TakeProgressField();
  std::uint8_t min = 255, max = 0;
  while (remaining > 0) {
    DrawPass1(field, total, remaining);
    const std::size_t length = NextBlockLength(remaining);
    if (!ReadBlock(input_fd, g_input_block, length)) {
      MoveCursor(1, field.y);
      WriteText(kBlankProgressLine);
      MoveCursor(1, field.y);
      PrintLine(kReadFailed);
      WriteLine();
      return FailAndClose(input_fd, output_fd);
    }
    remaining -= static_cast<std::int64_t>(length);
    ScanRange(g_input_block, length, min, max);
  }
  DrawPass1(field, total, remaining);
  WriteLine();
  WriteLine();

  // The range line.
  const Real6 scale = ComputeScale(min, max);
  WriteInteger(min, 0);
  WriteText("-");
  WriteInteger(max, 0);
  WriteText(" => * ");
  WriteScientific(scale);
  WriteLine();

  // Pass 2: conversion.
  remaining = FileSize(input_fd);
  if (remaining < 0 || !SeekToStart(input_fd)) {
    PrintLine(kReadFailedPass2);
    return FailAndClose(input_fd, output_fd);
  }
  WriteText("Fixing : ");
  g_output = Output{output_fd, TakeProgressField()};
  const ByteTable level_map = BuildLevelMap(min, max, scale);
  // One lookup per byte: the level of every raw byte, through both tables.
  for (int b = 0; b < 256; ++b) g_level_of_byte[b] = level_map[g_conversion[b]];

  while (remaining > 0) {
    DrawPass2(g_output.field, total, remaining);
    const std::size_t length = NextBlockLength(remaining);
    if (!ReadBlock(input_fd, g_input_block, length)) {
      PrintLine(kReadFailedPass2);
      return FailAndClose(input_fd, output_fd);
    }
    PutBytes(g_input_block, length);
    if (!g_output.failed) FlushOutput();
    if (g_output.failed) {
      PrintLine(kWriteFailed);
      return FailAndClose(input_fd, output_fd);
    }
    remaining -= static_cast<std::int64_t>(length);
  }
  FlushOutput();
  DrawPass2(g_output.field, total, remaining);
  DrawWritten(g_output.field, g_output.written);
  WriteLine();

  const bool input_closed = CloseFile(input_fd);
  const bool output_closed = CloseFile(output_fd);
  if (!input_closed || !output_closed) {
    PrintLine(kCloseFailed);
    return ConversionResult::kFailed;
  }
  return ConversionResult::kConverted;
}
