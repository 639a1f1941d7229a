// SPDX-License-Identifier: MIT
#include "programs/normify/run.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "lib/console/console.h"
#include "lib/fileio/fileio.h"
#include "programs/normify/audio_reader.h"
#include "programs/normify/byte_source.h"
#include "programs/normify/core.h"
#include "programs/normify/mono_stream.h"
#include "programs/normify/sniff.h"
#include "programs/tool/diagnostics.h"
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
// too, and the input is read twice.
constexpr tool::FileMessages kFileMessages = {
    "Input sample file not found.",
    "Cannot open output file",
    "Error closing fixed file.",
    true,
    true,
};
constexpr std::string_view kReadFailed = "Error reading sample file";
constexpr std::string_view kReadFailedPass2 = "Error reading sample file.";
constexpr std::string_view kWriteFailed = "Error writing fixed file.";
constexpr std::string_view kRateNeedsAudio = "--rate needs an audio file.";
constexpr std::string_view kUnusableHeader = "Cannot use the audio header: ";
constexpr std::string_view kRawHint = "(--raw converts the file as raw 8-bit samples)";
constexpr std::string_view kCannotDecode = "Error decoding audio file: ";
constexpr std::string_view kCannotDecodeAt = "Error decoding audio file at sample ";
constexpr std::string_view kNoReader = "Error reading audio file: ";
constexpr std::string_view kNoSamples = "The audio file holds no samples.";
constexpr std::string_view kCannotResample = "Cannot resample: ";
// Standard error's reason for samples that stop coming without a failed read.
constexpr std::string_view kUndecodable = "the audio stream cannot be decoded to its end";

// Columns from the pass-2 progress field to its written counter.
constexpr std::uint8_t kCounterOffset = 17;
constexpr std::string_view kCounterArrow = "----> ";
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
  WriteText(kCounterArrow);
  WriteInteger(written, kCountWidth);
}

// The end of pass 2 by a Ctrl-C in a file call: the cursor where
// DrawWritten(field, written) leaves it when a written counter is drawn
// (`written` > 0), so that the "^C" stands behind the counts, then the files
// closed.
tool::Outcome InterruptPass2(tool::FilePair& files, tool::ProgressField field,
                             std::int64_t written) {
  if (written > 0) {
    const int digits = IntegerText(written).length;
    const int column = field.column + kCounterOffset + static_cast<int>(kCounterArrow.size()) +
                       (digits > kCountWidth ? digits : kCountWidth);
    MoveCursor(static_cast<std::uint8_t>(column), field.row);
  }
  return files.Interrupted();
}

// Pass 1 over the input (open, at its start) of `total` bytes: the first
// byte read alone, as it takes no part in the range (pass 2 converts it),
// then the range of every block into `range`. After a failure (its message
// drawn) or an interruption both files are closed.
tool::Outcome AnalyzeFile(tool::FilePair& files, std::int64_t total, std::uint8_t mask,
                          Range& range) {
  std::uint8_t first_byte;
  // An empty input has no first byte: no system error stands behind that.
  if (total < 1) errno = 0;
  const IoResult first = total < 1 ? IoResult::kFailed : ReadBlock(files.input(), &first_byte, 1);
  if (first == IoResult::kInterrupted) return files.Interrupted();
  if (first != IoResult::kDone && total >= 1) return files.FailRead(kReadFailed, total);
  if (first != IoResult::kDone) return files.Fail(kReadFailed, tool::FailedStep::kRead);
  std::int64_t remaining = total - 1;

  WriteText("Analyzing : ");
  const tool::ProgressField field = tool::TakeProgressField();
  while (remaining > 0) {
    const std::size_t length = NextBlockLength(remaining, kBlockSize);
    // A text nobody could see costs its Real6 percentage and nothing shows.
    const std::int64_t next = remaining - static_cast<std::int64_t>(length);
    if (tool::AnalysisProgressShows(total, remaining, next)) {
      tool::DrawAnalysisProgress(field, total, remaining);
    }
    const IoResult read = ReadBlock(files.input(), g_input_block, length);
    if (read == IoResult::kInterrupted) return files.Interrupted();
    if (read != IoResult::kDone) {
      tool::BlankProgressLine(field.row);
      // An input that became shorter (or longer) under the pass changed:
      // the output goes with it, as when the size differs before pass 2.
      if (FileSize(files.input()) != total) {
        const tool::Outcome changed = files.FailRemovingOutput(kReadFailed);
        WriteLine();
        return changed;
      }
      tool::PrintLine(kReadFailed);
      WriteLine();
      return files.FailDrawn();
    }
    remaining -= static_cast<std::int64_t>(length);
    ScanRange(g_input_block, length, mask, range);
  }
  tool::DrawAnalysisProgress(field, total, remaining);
  WriteLine();
  WriteLine();
  return tool::Outcome::kCompleted;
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
    return files.FailRead(kReadFailedPass2, total);
  }
  // Both counters only grow, so a later pair of texts covers every earlier
  // one: the pairs nobody could see are skipped. Before a failure's message
  // the pair it follows is drawn, so that its screen is that of a run that
  // drew every block. Into an output that may wait (a pipe, a device) every
  // pair is drawn: a write that waits shows the frame first, and the frame
  // then shows how far the run got.
  const bool every_pair = OutputMayWait(files.output());
  std::int64_t written = 0;
  std::int64_t written_drawn = 0;
  const auto fail = [&](std::string_view message, tool::FailedStep step) {
    if (written > 0) DrawWritten(field, written);
    DrawPass2(field, total, remaining);
    // A read that fails on an input of another size: it changed under the
    // pass, and the output, half of either version, goes.
    if (step == tool::FailedStep::kRead) return files.FailRead(message, total);
    return files.Fail(message, step);
  };
  while (remaining > 0) {
    const bool shows = every_pair || TextShowsNow();
    if (shows) DrawPass2(field, total, remaining);
    const std::size_t length = NextBlockLength(remaining, kBlockSize);
    const IoResult read = ReadBlock(files.input(), g_input_block, length);
    if (read == IoResult::kInterrupted) return InterruptPass2(files, field, written_drawn);
    if (read != IoResult::kDone) return fail(kReadFailedPass2, tool::FailedStep::kRead);
    MapBlock(g_input_block, length, byte_levels, g_output_block);
    // Each block leaves as one write of its own length.
    const IoResult wrote = WriteOutputBlock(files.output(), g_output_block, length);
    if (wrote == IoResult::kInterrupted) return InterruptPass2(files, field, written_drawn);
    if (wrote != IoResult::kDone) return fail(kWriteFailed, tool::FailedStep::kWrite);
    if (!files.WriteListen({g_output_block, length}))
      return fail(tool::kListenWriteError, tool::FailedStep::kListen);
    written += static_cast<std::int64_t>(length);
    if (shows) {
      DrawWritten(field, written);
      written_drawn = written;
    }
    remaining -= static_cast<std::int64_t>(length);
  }
  DrawPass2(field, total, remaining);
  DrawWritten(field, written);
  WriteLine();
  return files.Close();
}

// "Input : WAV 16-bit, 2 channels, 44100 Hz -> mono 11025 Hz, ": the line up
// to its count.
std::string DescribeInput(const AudioFormat& format, const MonoStream& stream) {
  std::string text = "Input : " + format.container + " " + format.encoding + ", ";
  text += std::to_string(format.channels) + (format.channels == 1 ? " channel, " : " channels, ");
  text += std::to_string(format.rate) + " Hz -> mono " + std::to_string(stream.rate()) + " Hz, ";
  return text;
}

// "220500 samples", "1 sample".
std::string SampleCountText(std::int64_t count) {
  return std::to_string(count) + (count == 1 ? " sample" : " samples");
}

// "Error decoding audio file at sample 12345: reason".
std::string DecodingFailure(std::int64_t at, const AudioInput& input) {
  return std::string(kCannotDecodeAt) + std::to_string(at) + ": " + input.Reason();
}

// Pass 1 over the mono samples of an audio input, read from `source`: every
// sample, the first included, takes part in `range`, and `count` is the
// samples found. A stream of a known count fails when a block does not come
// (a read or decoding failure, or fewer samples than the header promised);
// one of an unknown count is read until the decoder has no more, its
// progress told by the bytes of the file still to decode, and its count drawn
// at `count_field` on the Input line (the row above the pass's) once found. A
// read that a Ctrl-C cut short interrupts the pass.
tool::Outcome AnalyzeAudio(tool::FilePair& files, const FileSource& source, AudioInput& input,
                           MonoStream& stream, tool::ProgressField count_field, SampleRange& range,
                           std::int64_t* count) {
  const bool known = stream.total() != MonoStream::kUnknownCount;
  const std::int64_t total = known ? stream.total() : source.Size();
  const tool::CountUnit unit = known ? tool::CountUnit::kSamples : tool::CountUnit::kBytes;
  const auto remaining = [&] {
    if (!known) return total - std::min(total, source.Tell());
    return total - *count;
  };
  *count = 0;
  WriteText("Analyzing : ");
  const tool::ProgressField field = tool::TakeProgressField();
  for (;;) {
    if (known && remaining() == 0) break;
    tool::DrawAnalysisProgress(field, total, remaining(), unit);
    const std::int64_t got = stream.Read(g_sample_block);
    if (got < 0 && source.interrupted()) return files.Interrupted();
    if (got == 0 && !known) break;
    if (got <= 0) {
      tool::BlankProgressLine(field.row);
      if (got < 0 && !source.failed()) {
        const std::string line = DecodingFailure(*count, input);
        tool::PrintLine(line);
        return files.FailDrawn(line);
      }
      tool::PrintLine(kReadFailed);
      WriteLine();
      return source.failed() ? files.FailDrawn() : files.FailDrawn(kUndecodable);
    }
    const std::int64_t length = known ? std::min(got, total - *count) : got;
    *count += length;
    ScanSamples(g_sample_block, static_cast<std::size_t>(length), range);
  }
  tool::DrawAnalysisProgress(field, total, known ? 0 : remaining(), unit);
  if (!known) {
    MoveCursor(count_field.column, static_cast<std::uint8_t>(field.row - 1));
    WriteText(SampleCountText(*count));
  }
  WriteLine();
  WriteLine();
  return tool::Outcome::kCompleted;
}

// Pass 2 over the same `total` samples, each written as its level, and the
// end of the run. A stream of an unknown count must end where pass 1's did:
// more or fewer samples mean that the input has changed.
tool::Outcome FixAudio(tool::FilePair& files, const FileSource& source, AudioInput& input,
                       MonoStream& stream, std::int64_t total, const SampleLevels& levels) {
  const bool known = stream.total() != MonoStream::kUnknownCount;
  std::int64_t remaining = total;
  const bool at_start = stream.Rewind();
  WriteText("Fixing : ");
  const tool::ProgressField field = tool::TakeProgressField();
  if (!at_start && source.interrupted()) return files.Interrupted();
  if (!at_start) {
    DrawPass2(field, total, total);
    return files.Fail(kReadFailedPass2, tool::FailedStep::kRead);
  }
  std::int64_t written = 0;
  while (remaining > 0) {
    DrawPass2(field, total, remaining);
    const std::int64_t got = stream.Read(g_sample_block);
    if (got < 0 && source.interrupted()) return InterruptPass2(files, field, written);
    if (got < 0 && !source.failed()) {
      tool::PrintLine(kReadFailedPass2);
      return files.FailDrawn(DecodingFailure(total - remaining, input));
    }
    if (got == 0 && !known) return files.FailRemovingOutput(kReadFailedPass2);
    if (got == 0) {
      tool::PrintLine(kReadFailedPass2);
      return files.FailDrawn(kUndecodable);
    }
    if (got < 0) return files.Fail(kReadFailedPass2, tool::FailedStep::kRead);
    if (!known && got > remaining) return files.FailRemovingOutput(kReadFailedPass2);
    const auto length = static_cast<std::size_t>(got < remaining ? got : remaining);
    MapSamples(g_sample_block, length, levels, g_output_block);
    const IoResult wrote = WriteOutputBlock(files.output(), g_output_block, length);
    if (wrote == IoResult::kInterrupted) return InterruptPass2(files, field, written);
    if (wrote != IoResult::kDone) return files.Fail(kWriteFailed, tool::FailedStep::kWrite);
    if (!files.WriteListen({g_output_block, length}))
      return files.Fail(tool::kListenWriteError, tool::FailedStep::kListen);
    written += static_cast<std::int64_t>(length);
    DrawWritten(field, written);
    remaining -= static_cast<std::int64_t>(length);
  }
  if (!known) {
    // The end of the stream, where pass 1 found it.
    const std::int64_t more = stream.Read(g_sample_block);
    if (more < 0 && source.interrupted()) return InterruptPass2(files, field, written);
    if (more != 0) return files.FailRemovingOutput(kReadFailedPass2);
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
tool::Outcome RunAudio(tool::FilePair& files, int rate, const tool::ListenRequest& listen) {
  FileSource source(files.input());
  // The reader's buffers are large; they are taken once, before any sample.
  auto input = std::make_unique_for_overwrite<AudioInput>();
  auto stream = std::make_unique_for_overwrite<MonoStream>();
  std::string reason;
  const AudioInput::Status status = input->Open(source, &reason);
  if (status != AudioInput::Status::kOpened) {
    if (source.interrupted()) return files.Interrupted();
    if (source.failed()) return files.Fail(kReadFailed, tool::FailedStep::kRead);
    const std::string line =
        std::string(status == AudioInput::Status::kNoLibrary ? kNoReader : kUnusableHeader) +
        reason;
    tool::PrintLine(line);
    tool::PrintLine(kRawHint);
    return files.FailDrawn(line);
  }
  if (!stream->Start(*input, rate, &reason)) return FailWithReason(files, kCannotResample, reason);
  const bool known = stream->total() != MonoStream::kUnknownCount;
  if (known && stream->total() <= 0) return files.Fail(kNoSamples);
  // The first block decoded once: a file that fails at once creates nothing.
  const std::int64_t first = stream->Read(g_sample_block);
  if (first == 0 && !known && !input->ReadFailed()) return files.Fail(kNoSamples);
  if (first <= 0 || !stream->Rewind()) {
    if (source.interrupted()) return files.Interrupted();
    if (input->ReadFailed()) return files.Fail(kReadFailed, tool::FailedStep::kRead);
    return FailWithReason(files, kCannotDecode, input->Reason());
  }
  const tool::Outcome created = files.CreateOutputAndListen(listen, stream->rate());
  if (created != tool::Outcome::kCompleted) return created;
  // A count that only pass 1 finds is drawn behind the line once found.
  WriteText(DescribeInput(input->format(), *stream));
  const tool::ProgressField count_field = tool::TakeProgressField();
  if (known) WriteText(SampleCountText(stream->total()));
  WriteLine();

  SampleRange range;
  std::int64_t count = 0;
  const tool::Outcome analyzed =
      AnalyzeAudio(files, source, *input, *stream, count_field, range, &count);
  if (analyzed != tool::Outcome::kCompleted) return analyzed;
  const Real6 scale = ComputeSampleScale(range);
  DrawRange(range.min, range.max, scale);
  BuildSampleLevels(range, scale, g_sample_levels);
  return FixAudio(files, source, *input, *stream, count, g_sample_levels);
}

// What the input's start tells of it.
enum class InputKind { kRaw, kAudio, kInterrupted };

// kAudio when the input begins like an audio file. An input whose start
// cannot be read is left to the raw path, which reports its read failure.
InputKind KindOfInput(int input_fd, const char* name) {
  std::uint8_t head[kSignatureLength];
  std::size_t got = 0;
  const IoResult peeked = PeekAtStart(input_fd, head, sizeof head, &got);
  if (peeked == IoResult::kInterrupted) return InputKind::kInterrupted;
  if (peeked != IoResult::kDone) return InputKind::kRaw;
  return LooksLikeAudio({head, got}, name) ? InputKind::kAudio : InputKind::kRaw;
}

}  // namespace

// The options, after the usage text (which ends with an empty line) of
// --help and -h.
constexpr std::string_view kOptionLines[] = {
    "Options:",
    "  -s, --signed        input bytes are two's-complement, as the keyword signed",
    "      --raw           the input is raw 8-bit samples, whatever its start",
    "      --rate=HZ       resample an audio input to HZ (1 to 1000000)",
};

void ShowHelp() {
  ShowUsage(false);
  tool::PrintLines(kOptionLines);
  tool::PrintListenOptions("the output's levels", true);
  tool::PrintSharedOptions(".smp");
  tool::PrintLine("  IN may be a sample file or an audio file (WAV, AIFF, FLAC, Ogg, MP3 ...).");
}

void ShowBanner() { tool::PrintBanner(kBannerLine, kBannerSubtitle); }

void ShowUsage(bool wrong_count) {
  if (wrong_count) {
    tool::ShowInvalidParameters();
    WriteLine();
  }
  tool::PrintLines(kUsage);
}

void ShowRefusedOption(const tool::CommandLine& line) {
  tool::ShowOptionError(line);
  WriteLine();
  ShowUsage(false);
}

void ShowInvalidRate(std::string_view text) {
  const std::string line = "Invalid rate: " + std::string(text) + " (" + tool::RateWanted() + ").";
  tool::PrintLine(line);
  tool::Warn(line);
}

void WarnNotTheKeyword(std::string_view word) {
  // Appended, not joined with operator+: g++ 12 at -O3 takes a one-character
  // literal + std::string for an overlapping copy (a false -Wrestrict).
  std::string line = "'";
  line += word;
  line += "' is not the keyword signed: the input is read as unsigned";
  tool::Warn(line);
}

tool::Outcome RunNormify(const char* input_name, const char* output_name,
                         const RunRequest& request) {
  tool::FilePair files(input_name, output_name, kFileMessages);
  const tool::Outcome opened = files.OpenInput();
  if (opened != tool::Outcome::kCompleted) return opened;
  if (!request.force_raw) {
    const InputKind kind = KindOfInput(files.input(), input_name);
    if (kind == InputKind::kInterrupted) return files.Interrupted();
    if (kind == InputKind::kAudio) return RunAudio(files, request.rate, request.listen);
  }
  if (request.rate != 0) {
    tool::PrintLine(kRateNeedsAudio);
    static_cast<void>(files.FailDrawn("--rate needs an audio file"));
    return tool::Outcome::kBadArguments;
  }
  const std::uint8_t mask = request.mask;
  const tool::Outcome created = files.CreateOutputAndListen(request.listen);
  if (created != tool::Outcome::kCompleted) return created;
  const std::int64_t total = FileSize(files.input());
  Range range;
  const tool::Outcome analyzed = AnalyzeFile(files, total, mask, range);
  if (analyzed != tool::Outcome::kCompleted) return analyzed;
  const Real6 scale = ComputeScale(range);
  DrawRange(range.min, range.max, scale);
  return FixFile(files, total, ByteLevels(BuildLevelMap(range, scale), mask));
}

}  // namespace normify
