#include "programs/normify/run.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "lib/console/console.h"
#include "lib/fileio/fileio.h"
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
void DrawRange(Range range, const Real6& scale) {
  WriteInteger(range.min, 0);
  WriteText("-");
  WriteInteger(range.max, 0);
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
  tool::FilePair files(input_name, output_name, kFileMessages);
  if (!files.OpenInput() || !files.CreateOutput()) return tool::Outcome::kFailed;
  const std::int64_t total = FileSize(files.input());
  const std::optional<Range> range = AnalyzeFile(files, total, mask);
  if (!range) return tool::Outcome::kFailed;
  const Real6 scale = ComputeScale(*range);
  DrawRange(*range, scale);
  return FixFile(files, total, ByteLevels(BuildLevelMap(*range, scale), mask));
}

}  // namespace normify
