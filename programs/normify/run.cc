#include "programs/normify/run.h"

#include <memory>
#include <string>

#include "lib/console/console.h"
#include "lib/fileio/fileio.h"
#include "programs/normify/audio.h"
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
constexpr std::string_view kRateNeedsAudio = "--rate needs an audio file.";
constexpr std::string_view kUnusableHeader = "Cannot use the audio header: ";
constexpr std::string_view kRawHint = "(--raw converts the file as raw 8-bit samples)";
constexpr std::string_view kCannotDecode = "Error decoding audio file: ";
constexpr std::string_view kNoSamples = "The audio file holds no samples.";
constexpr std::string_view kCannotResample = "Cannot resample: ";

// Columns from the pass-2 progress field to its written counter.
constexpr std::uint8_t kCounterOffset = 17;
constexpr std::int16_t kCountWidth = 6;

// Program-wide buffers: nothing is allocated while the run goes on.
std::uint8_t g_input_block[kBlockSize];
std::uint8_t g_output_block[kBlockSize];
std::int16_t g_sample_block[kMonoBlock];
std::uint8_t g_level_block[kMonoBlock];
SampleLevels g_sample_levels;
static_assert(kMonoBlock <= kBlockSize);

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

void PrintReason(std::string_view what, const std::string& reason) {
  std::string line(what);
  line += reason;
  PrintLine(line);
}

// "WAV 16-bit, 2 channels, 44100 Hz -> mono 11025 Hz, 220500 samples"
std::string DescribeInput(const AudioFormat& format, const MonoStream& stream) {
  std::string text = "Input : " + format.container + " " + format.encoding + ", ";
  text += std::to_string(format.channels) + (format.channels == 1 ? " channel, " : " channels, ");
  text += std::to_string(format.rate) + " Hz -> mono " + std::to_string(stream.rate()) + " Hz, ";
  text += std::to_string(stream.total()) + " samples";
  return text;
}

// Both passes over the mono samples of `stream` (which has given its first
// block once and been rewound) into `output_fd`; both files are closed on
// every path. Every sample takes part in the range.
Outcome ConvertAudioFile(MonoStream& stream, int input_fd, int output_fd) {
  const std::int64_t total = stream.total();
  std::int64_t remaining = total;

  // Pass 1: range analysis. A block that does not come (a read or decoding
  // failure, or fewer samples than the header promised) fails the pass.
  WriteText("Analyzing : ");
  ProgressField field = TakeProgressField();
  SampleRange range;
  while (remaining > 0) {
    DrawAnalysisProgress(field, total, remaining, CountUnit::kSamples);
    const std::int64_t got = stream.Read(g_sample_block);
    if (got <= 0) {
      BlankProgressLine(field.row);
      PrintLine(kReadFailed);
      WriteLine();
      return CloseAfterFailure(input_fd, output_fd);
    }
    const std::int64_t length = got < remaining ? got : remaining;
    remaining -= length;
    ScanSamples(g_sample_block, static_cast<std::size_t>(length), range);
  }
  DrawAnalysisProgress(field, total, remaining, CountUnit::kSamples);
  WriteLine();
  WriteLine();

  const Real6 scale = ComputeSampleScale(range);
  WriteInteger(range.min, 0);
  WriteText("-");
  WriteInteger(range.max, 0);
  WriteText(" => * ");
  WriteScientific(scale);
  WriteLine();

  // Pass 2: the same samples again, each written as its level.
  const bool at_start = stream.Rewind();
  remaining = total;
  WriteText("Fixing : ");
  field = TakeProgressField();
  if (!at_start) {
    DrawPass2(field, total, total);
    PrintLine(kReadFailedPass2);
    return CloseAfterFailure(input_fd, output_fd);
  }
  BuildSampleLevels(range, scale, g_sample_levels);
  std::int64_t written = 0;
  while (remaining > 0) {
    DrawPass2(field, total, remaining);
    const std::int64_t got = stream.Read(g_sample_block);
    if (got <= 0) {
      PrintLine(kReadFailedPass2);
      return CloseAfterFailure(input_fd, output_fd);
    }
    const auto length = static_cast<std::size_t>(got < remaining ? got : remaining);
    MapSamples(g_sample_block, length, g_sample_levels, g_level_block);
    written += static_cast<std::int64_t>(length);
    if (!WriteBlock(output_fd, g_level_block, length)) {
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

// An audio input, open on `input_fd`: its header and first block are read
// before the output is created, so that a file libsndfile cannot use
// creates nothing.
Outcome RunAudio(int input_fd, const char* output_name, int rate) {
  FileSource source(input_fd);
  // The reader's buffers are large; they are taken once, before any sample.
  auto input = std::make_unique<AudioInput>();
  auto stream = std::make_unique<MonoStream>();
  auto refuse = [input_fd](std::string_view what, const std::string& reason) {
    static_cast<void>(CloseFile(input_fd));
    PrintReason(what, reason);
    return Outcome::kFailed;
  };
  std::string reason;
  if (input->Open(source, &reason) != AudioInput::Status::kOpened) {
    static_cast<void>(CloseFile(input_fd));
    if (source.failed()) return ReportFailure(kReadFailed);
    PrintReason(kUnusableHeader, reason);
    PrintLine(kRawHint);
    return Outcome::kFailed;
  }
  if (!stream->Start(*input, rate, &reason)) return refuse(kCannotResample, reason);
  if (stream->total() <= 0) {
    static_cast<void>(CloseFile(input_fd));
    return ReportFailure(kNoSamples);
  }
  // The first block decoded once: a file that fails at once creates nothing.
  if (stream->Read(g_sample_block) <= 0 || !stream->Rewind()) {
    if (input->ReadFailed()) {
      static_cast<void>(CloseFile(input_fd));
      return ReportFailure(kReadFailed);
    }
    return refuse(kCannotDecode, input->Reason());
  }

  const int output_fd = CreateOutput(output_name, input_fd, kCannotCreate);
  if (output_fd < 0) return Outcome::kFailed;
  PrintLine(DescribeInput(input->format(), *stream));
  return ConvertAudioFile(*stream, input_fd, output_fd);
}

bool IsAudioInput(int input_fd, const char* name) {
  std::uint8_t head[kSignatureLength];
  const std::int64_t got = PeekAtStart(input_fd, head, sizeof head);
  // An input whose start cannot be read is left to the raw path, which
  // reports its read failure.
  if (got < 0) return false;
  return LooksLikeAudio({head, static_cast<std::size_t>(got)}, name);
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

Outcome RunNormify(const char* input_name, const char* output_name, const RunRequest& request) {
  const int input_fd = OpenInputFile(input_name);
  if (input_fd < 0) return ReportFailure(kInputNotFound);
  if (!request.force_raw && IsAudioInput(input_fd, input_name))
    return RunAudio(input_fd, output_name, request.rate);
  if (request.rate != 0) {
    static_cast<void>(CloseFile(input_fd));
    PrintLine(kRateNeedsAudio);
    return Outcome::kBadArguments;
  }
  const int output_fd = CreateOutput(output_name, input_fd, kCannotCreate);
  if (output_fd < 0) return Outcome::kFailed;
  return ConvertSampleFile(input_fd, output_fd, request.mask);
}
