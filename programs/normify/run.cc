// SPDX-License-Identifier: MIT
#include "programs/normify/run.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lib/console/console.h"
#include "lib/fileio/fileio.h"
#include "programs/normify/audio.h"
#include "programs/normify/core.h"
#include "programs/tool/file_pair.h"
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

// The texts the run's files fail with; a failed close of the input counts
// too.
constexpr tool::FileMessages kFileMessages = {
    "Input sample file not found.",
    "Cannot open output file",
    "Error closing fixed file.",
    true,
};
constexpr std::string_view kReadFailed = "Error reading sample file";
constexpr std::string_view kReadFailedPass2 = "Error reading sample file.";
constexpr std::string_view kWriteFailed = "Error writing fixed file.";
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
SampleLevels g_sample_levels;
static_assert(kMonoBlock <= kBlockSize);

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

// Pass 1 over the input (open, at its start) of `total` bytes: the first
// byte read alone, as it takes no part in the range (pass 2 converts it),
// then the range of every block. Nothing comes back after a failure: its
// message drawn, both files closed.
std::optional<Range> AnalyzeFile(tool::FilePair& files, std::int64_t total, std::uint8_t mask) {
  std::uint8_t first_byte;
  if (total < 1 || !ReadBlock(files.input(), &first_byte, 1)) {
    static_cast<void>(files.Fail(kReadFailed));
    return std::nullopt;
  }
  std::int64_t remaining = total - 1;

  WriteText("Analyzing : ");
  const tool::ProgressField field = tool::TakeProgressField();
  Range range;
  while (remaining > 0) {
    const std::size_t length = NextBlockLength(remaining, kBlockSize);
    // A text nobody could see costs its Real6 percentage and nothing shows.
    const std::int64_t next = remaining - static_cast<std::int64_t>(length);
    if (tool::AnalysisProgressShows(total, remaining, next)) {
      tool::DrawAnalysisProgress(field, total, remaining);
    }
    if (!ReadBlock(files.input(), g_input_block, length)) {
      tool::BlankProgressLine(field.row);
      tool::PrintLine(kReadFailed);
      WriteLine();
      static_cast<void>(files.Fail());
      return std::nullopt;
    }
    remaining -= static_cast<std::int64_t>(length);
    ScanRange(g_input_block, length, mask, range);
  }
  tool::DrawAnalysisProgress(field, total, remaining);
  WriteLine();
  WriteLine();
  return range;
}

// "0-255 => *  2.4609375000E-01": the range and the scale.
void DrawRange(std::int32_t min, std::int32_t max, const Real6& scale) {
  WriteInteger(min, 0);
  WriteText("-");
  WriteInteger(max, 0);
  WriteText(" => * ");
  WriteScientific(scale);
  WriteLine();
}

// Pass 2 and the end of the run: the input read again from its start, every
// byte written as its level in `byte_levels`, both files closed. The size is
// taken again after the seek; an input that has changed size since pass 1
// would be converted with a range that is no longer its own, so it fails
// like a read before the first block.
tool::Outcome FixFile(tool::FilePair& files, std::int64_t total, const ByteTable& byte_levels) {
  const bool at_start = SeekToStart(files.input());
  std::int64_t remaining = FileSize(files.input());
  WriteText("Fixing : ");
  const tool::ProgressField field = tool::TakeProgressField();
  if (!at_start || remaining != total) {
    DrawPass2(field, total, total);
    return files.Fail(kReadFailedPass2);
  }
  // Both counters only grow, so a later pair of texts covers every earlier
  // one: the pairs nobody could see are skipped. Before a failure's message
  // the pair it follows is drawn, so that its screen is that of a run that
  // drew every block.
  std::int64_t written = 0;
  const auto fail = [&](std::string_view message) {
    if (written > 0) DrawWritten(field, written);
    DrawPass2(field, total, remaining);
    return files.Fail(message);
  };
  while (remaining > 0) {
    const bool shows = TextShowsNow();
    if (shows) DrawPass2(field, total, remaining);
    const std::size_t length = NextBlockLength(remaining, kBlockSize);
    if (!ReadBlock(files.input(), g_input_block, length)) return fail(kReadFailedPass2);
    MapBlock(g_input_block, length, byte_levels, g_output_block);
    // Each block leaves as one write of its own length.
    if (!WriteBlock(files.output(), g_output_block, length)) return fail(kWriteFailed);
    written += static_cast<std::int64_t>(length);
    if (shows) DrawWritten(field, written);
    remaining -= static_cast<std::int64_t>(length);
  }
  DrawPass2(field, total, remaining);
  DrawWritten(field, written);
  WriteLine();
  return files.Close();
}

// "Input : WAV 16-bit, 2 channels, 44100 Hz -> mono 11025 Hz, 220500 samples"
std::string DescribeInput(const AudioFormat& format, const MonoStream& stream) {
  std::string text = "Input : " + format.container + " " + format.encoding + ", ";
  text += std::to_string(format.channels) + (format.channels == 1 ? " channel, " : " channels, ");
  text += std::to_string(format.rate) + " Hz -> mono " + std::to_string(stream.rate()) + " Hz, ";
  text += std::to_string(stream.total()) + " samples";
  return text;
}

// Pass 1 over the mono samples of an audio input: every sample, the first
// included, takes part in the range. A block that does not come (a read or
// decoding failure, or fewer samples than the header promised) fails the
// pass.
std::optional<SampleRange> AnalyzeAudio(tool::FilePair& files, MonoStream& stream) {
  const std::int64_t total = stream.total();
  std::int64_t remaining = total;
  WriteText("Analyzing : ");
  const tool::ProgressField field = tool::TakeProgressField();
  SampleRange range;
  while (remaining > 0) {
    tool::DrawAnalysisProgress(field, total, remaining, tool::CountUnit::kSamples);
    const std::int64_t got = stream.Read(g_sample_block);
    if (got <= 0) {
      tool::BlankProgressLine(field.row);
      tool::PrintLine(kReadFailed);
      WriteLine();
      static_cast<void>(files.Fail());
      return std::nullopt;
    }
    const std::int64_t length = got < remaining ? got : remaining;
    remaining -= length;
    ScanSamples(g_sample_block, static_cast<std::size_t>(length), range);
  }
  tool::DrawAnalysisProgress(field, total, remaining, tool::CountUnit::kSamples);
  WriteLine();
  WriteLine();
  return range;
}

// Pass 2 over the same samples, each written as its level, and the end of
// the run.
tool::Outcome FixAudio(tool::FilePair& files, MonoStream& stream, const SampleLevels& levels) {
  const std::int64_t total = stream.total();
  std::int64_t remaining = total;
  const bool at_start = stream.Rewind();
  WriteText("Fixing : ");
  const tool::ProgressField field = tool::TakeProgressField();
  if (!at_start) {
    DrawPass2(field, total, total);
    return files.Fail(kReadFailedPass2);
  }
  std::int64_t written = 0;
  while (remaining > 0) {
    DrawPass2(field, total, remaining);
    const std::int64_t got = stream.Read(g_sample_block);
    if (got <= 0) return files.Fail(kReadFailedPass2);
    const auto length = static_cast<std::size_t>(got < remaining ? got : remaining);
    MapSamples(g_sample_block, length, levels, g_output_block);
    written += static_cast<std::int64_t>(length);
    if (!WriteBlock(files.output(), g_output_block, length)) return files.Fail(kWriteFailed);
    DrawWritten(field, written);
    remaining -= static_cast<std::int64_t>(length);
  }
  DrawPass2(field, total, remaining);
  DrawWritten(field, written);
  WriteLine();
  return files.Close();
}

// `what` and libsndfile's or libsoxr's reason on one line, then both files
// closed.
tool::Outcome FailWithReason(tool::FilePair& files, std::string_view what,
                             const std::string& reason) {
  std::string line(what);
  line += reason;
  return files.Fail(line);
}

// An audio input, open in `files`: its header and first block are read
// before the output is created, so that a file libsndfile cannot use
// creates nothing.
tool::Outcome RunAudio(tool::FilePair& files, int rate) {
  FileSource source(files.input());
  // The reader's buffers are large; they are taken once, before any sample.
  auto input = std::make_unique<AudioInput>();
  auto stream = std::make_unique<MonoStream>();
  std::string reason;
  if (input->Open(source, &reason) != AudioInput::Status::kOpened) {
    if (source.failed()) return files.Fail(kReadFailed);
    tool::PrintLine(std::string(kUnusableHeader) + reason);
    return files.Fail(kRawHint);
  }
  if (!stream->Start(*input, rate, &reason)) return FailWithReason(files, kCannotResample, reason);
  if (stream->total() <= 0) return files.Fail(kNoSamples);
  // The first block decoded once: a file that fails at once creates nothing.
  if (stream->Read(g_sample_block) <= 0 || !stream->Rewind()) {
    if (input->ReadFailed()) return files.Fail(kReadFailed);
    return FailWithReason(files, kCannotDecode, input->Reason());
  }
  if (!files.CreateOutput()) return tool::Outcome::kFailed;
  tool::PrintLine(DescribeInput(input->format(), *stream));

  const std::optional<SampleRange> range = AnalyzeAudio(files, *stream);
  if (!range) return tool::Outcome::kFailed;
  const Real6 scale = ComputeSampleScale(*range);
  DrawRange(range->min, range->max, scale);
  BuildSampleLevels(*range, scale, g_sample_levels);
  return FixAudio(files, *stream, g_sample_levels);
}

// True when the input begins like an audio file. An input whose start cannot
// be read is left to the raw path, which reports its read failure.
bool IsAudioInput(int input_fd, const char* name) {
  std::uint8_t head[kSignatureLength];
  const std::int64_t got = PeekAtStart(input_fd, head, sizeof head);
  if (got < 0) return false;
  return LooksLikeAudio({head, static_cast<std::size_t>(got)}, name);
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

void ShowRefusedOption(const tool::CommandLine& line) {
  tool::PrintLine(tool::OptionErrorText(line));
  WriteLine();
  ShowUsage(false);
}

void ShowInvalidRate(std::string_view text) {
  tool::PrintLine("Invalid rate: " + std::string(text) + " (a whole number of Hz, " +
                  std::to_string(kMinRate) + " to " + std::to_string(kMaxRate) + ").");
}

tool::Outcome RunNormify(const char* input_name, const char* output_name,
                         const RunRequest& request) {
  tool::FilePair files(input_name, output_name, kFileMessages);
  if (!files.OpenInput()) return tool::Outcome::kFailed;
  if (!request.force_raw && IsAudioInput(files.input(), input_name))
    return RunAudio(files, request.rate);
  if (request.rate != 0) {
    tool::PrintLine(kRateNeedsAudio);
    static_cast<void>(files.Fail());
    return tool::Outcome::kBadArguments;
  }
  const std::uint8_t mask = request.mask;
  if (!files.CreateOutput()) return tool::Outcome::kFailed;
  const std::int64_t total = FileSize(files.input());
  const std::optional<Range> range = AnalyzeFile(files, total, mask);
  if (!range) return tool::Outcome::kFailed;
  const Real6 scale = ComputeScale(*range);
  DrawRange(range->min, range->max, scale);
  return FixFile(files, total, ByteLevels(BuildLevelMap(*range, scale), mask));
}

}  // namespace normify
