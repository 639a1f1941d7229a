#include "unvup/unvup.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "console/console.h"
#include "fileio/fileio.h"
#include "vup/decoder.h"
#include "vup/format.h"

namespace {

constexpr std::size_t kOutputBufferSize = 16384;

// The progress line: the loaded count right-aligned in six columns from the
// progress field, " / ", and the written count from nine columns further on,
// whatever width the loaded count took.
constexpr char kProgressLabel[] = "loaded/saved : ";
constexpr std::int16_t kLoadedWidth = 6;
constexpr int kWrittenOffset = 9;

constexpr char kBannerTitle[] = "UNVUP v1.0 sample file UNVUPper (c) ORVALE tools";
constexpr char kBannerSubtitle[] = "           - for use with ORVALE v1.0";

constexpr const char* kUsage[] = {
    "Syntax :  UNVUP <infile> <outfile>",
    "",
    "          <infile>  - VUPped file to be UNVUPped",
    "          <outfile> - output sample file",
    "",
    "Example: UNVUP EXAMPLE.VUP EXAMPLE.SMP",
};

constexpr char kInvalidParameters[] = "Invalid number of parameters.";
constexpr char kInputNotFound[] = "Input file not found";
constexpr char kCannotCreate[] = "Cannot create output file";
constexpr char kSameFile[] = "Input and output are the same file.";
constexpr char kReadError[] = "Error reading input file";
constexpr char kWriteError[] = "Error writing output file";
constexpr char kCloseError[] = "Error closing output file";

[[noreturn]] void Fail(const char* message) { EndProgram(ReportFailure(message)); }

// A screen coordinate past 255 becomes 0, a position MoveCursor ignores.
std::uint8_t ScreenCoordinate(int value) {
  return value >= 1 && value <= 255 ? static_cast<std::uint8_t>(value) : 0;
}

// Program-wide storage for the one file pair of the run.
struct Frame {
  void RefillInput();
  // Writes the buffer's first `length` bytes and redraws the written counter.
  void WriteOutput(std::size_t length);
  void FlushOutput();
  // Output leaves in chunks of exactly kOutputBufferSize bytes, and the rest
  // at the end.
  void FlushFullChunk();

  void DrawLoadedCount(std::int64_t loaded) {
    MoveCursor(field_column, field_row);
    WriteInteger(loaded, kLoadedWidth);
    WriteText(" / ");
  }

  std::uint8_t input_block[kInputBlockSize];
  std::size_t block_length = 0;
  std::int64_t remaining = 0;  // input bytes not yet loaded

  // A chunk of output and the most one block of codes decodes to beyond it.
  std::uint8_t output_buffer[kOutputBufferSize + 2 * kInputBlockSize];
  std::size_t output_count = 0;

  int input_fd = -1;
  int output_fd = -1;
  std::int64_t total = 0;    // the input file's size
  std::int64_t written = 0;  // bytes written to the output, the first sample included
  std::uint8_t field_column = 0;
  std::uint8_t field_row = 0;
};

Frame g_frame;

void Frame::RefillInput() {
  DrawLoadedCount(total - remaining);
  block_length = remaining > static_cast<std::int64_t>(kInputBlockSize)
                     ? kInputBlockSize
                     : static_cast<std::size_t>(remaining);
  if (!ReadBlock(input_fd, input_block, block_length)) Fail(kReadError);
  remaining -= static_cast<std::int64_t>(block_length);
}

void Frame::WriteOutput(std::size_t length) {
  written += static_cast<std::int64_t>(length);
  if (!WriteBlock(output_fd, output_buffer, length)) Fail(kWriteError);
  MoveCursor(ScreenCoordinate(field_column + kWrittenOffset), field_row);
  WriteInteger(written, 0);
}

void Frame::FlushOutput() {
  WriteOutput(output_count);
  output_count = 0;
}

// A block decodes to at most 2 * kInputBlockSize bytes, so after one the
// buffer holds at most one full chunk.
void Frame::FlushFullChunk() {
  if (output_count < kOutputBufferSize) return;
  WriteOutput(kOutputBufferSize);
  output_count -= kOutputBufferSize;
  std::memmove(output_buffer, output_buffer + kOutputBufferSize, output_count);
}

}  // namespace

void StartUnvup() {
  IgnoreBrokenPipes();
  StartConsole();
  WriteLine();
  PrintLine(kBannerTitle);
  PrintLine(kBannerSubtitle);
  WriteLine();
}

void ShowUsage() {
  for (const char* line : kUsage) PrintLine(line);
  EndProgram(kExitSuccess);
}

void ShowInvalidParameters() {
  PrintLine(kInvalidParameters);
}

void UnvupFile(const char* input_name, const char* output_name) {
  Frame& f = g_frame;
  WriteText(kProgressLabel);
  f.field_column = CursorColumn();
  f.field_row = CursorRow();

  f.input_fd = OpenInputFile(input_name);
  if (f.input_fd < 0) Fail(kInputNotFound);
  switch (CreateOutputFile(output_name, f.input_fd, &f.output_fd)) {
    case CreateResult::kCreated:
      break;
    case CreateResult::kFailed:
      Fail(kCannotCreate);
    case CreateResult::kSameAsInput:
      Fail(kSameFile);
  }

  std::uint8_t delta_table[kDeltaTableSize];
  std::uint8_t ignored[kIgnoredHeaderSize];
  std::uint8_t stored_first = 0;
  if (!ReadBlock(f.input_fd, delta_table, sizeof delta_table) ||
      !ReadBlock(f.input_fd, ignored, sizeof ignored) ||
      !ReadBlock(f.input_fd, &stored_first, 1))
    Fail(kReadError);

  const std::uint8_t first_value = FirstSampleValue(stored_first);
  const std::uint8_t first_byte = FirstOutputByte(first_value);
  if (!WriteBlock(f.output_fd, &first_byte, 1)) Fail(kWriteError);

  f.total = FileSize(f.input_fd);
  if (f.total < static_cast<std::int64_t>(kVupHeaderSize)) Fail(kReadError);
  f.remaining = f.total - static_cast<std::int64_t>(kVupHeaderSize);
  f.written = 1;
  f.block_length = 0;
  f.output_count = 0;

  VupDecoder decoder(delta_table, first_value);
  do {
    f.RefillInput();
    f.output_count += decoder.DecodeSamples(f.input_block, f.block_length,
                                            f.output_buffer + f.output_count);
    f.FlushFullChunk();
  } while (f.remaining > 0);

  f.DrawLoadedCount(f.total);
  f.FlushOutput();

  CloseFile(f.input_fd);  // nothing was written to it: a failure loses nothing
  if (!CloseFile(f.output_fd)) Fail(kCloseError);
}
