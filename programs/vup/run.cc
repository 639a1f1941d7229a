// SPDX-License-Identifier: MIT
#include "programs/vup/run.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/console/console.h"
#include "lib/fileio/fileio.h"
#include "lib/real6/real6.h"
#include "lib/vup/decoder.h"
#include "lib/vup/format.h"
#include "programs/tool/diagnostics.h"
#include "programs/tool/file_pair.h"
#include "programs/tool/progress.h"
#include "programs/vup/options.h"
#include "programs/vup/packer.h"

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
constexpr std::string_view kInputChanged = "Input file changed while it was packed";

// Pass 1 draws NORMIFY's pass-1 text; a failure blanks the line over the
// text's width and writes its message from column 1.
constexpr std::string_view kPass1Label = "Analyzing : ";
// At a tolerance, the table choice draws pass 1's text again while it reads
// the input once more.
constexpr std::string_view kChoiceLabel = "Choosing table : ";
// Pass 2 draws UNVUP's counters: the input bytes loaded before each block
// and the bytes written so far, laid out by LayoutCounters.
constexpr std::string_view kPass2Label = "Packing : ";

// Program-wide storage for the one file pair of the run: nothing is
// allocated while it goes on, whatever the input's size.
std::uint8_t g_input_block[kReadSize];
std::uint8_t g_output_block[kReadSize + PackEncoder::kOutputSlack];
Packer g_packer;
// The listening copy holds the levels the packed file decodes to, through
// the format's own decoder, so that a tolerance is heard as the player will
// play it.
std::optional<VupDecoder> g_listen_decoder;
std::uint8_t g_listen_levels[2 * sizeof g_output_block];

// A pass-1 failure of `step`: the line blanked for the message to stand
// alone on it, the message, the files closed.
tool::Outcome FailPass1(tool::FilePair& files, tool::ProgressField field, std::string_view message,
                        tool::FailedStep step) {
  tool::BlankProgressLine(field.row);
  return files.Fail(message, step);
}

// "Not a player level: offset 1234 holds 0".
tool::Outcome FailNotALevel(tool::FilePair& files, tool::ProgressField field, std::int64_t offset,
                            std::uint8_t value) {
  tool::BlankProgressLine(field.row);
  WriteText("Not a player level: offset ");
  WriteInteger(offset, 0);
  WriteText(" holds ");
  WriteInteger(value, 0);
  WriteLine();
  return files.FailDrawn("not a player level: offset " + std::to_string(offset) + " holds " +
                         std::to_string(value));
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
  CounterLayout layout;
  tool::FilePair& files;
  std::int64_t written = 0;

  void DrawLoaded(std::int64_t loaded) const {
    MoveCursor(field.column, field.row);
    WriteInteger(loaded, layout.loaded_width);
    WriteText(" / ");
  }
  // Writes `length` bytes of `bytes` and redraws the written count, also
  // after no bytes.
  IoResult Write(const std::uint8_t* bytes, std::size_t length) {
    const IoResult wrote = WriteOutputBlock(files.output(), bytes, length);
    if (wrote != IoResult::kDone) return wrote;
    DrawWritten(written + static_cast<std::int64_t>(length));
    return wrote;
  }
  // The count of bytes written, now `bytes`, drawn.
  void DrawWritten(std::int64_t bytes) {
    written = bytes;
    MoveCursor(SavedColumn(), field.row);
    WriteInteger(written, 0);
  }
  // For the listening copy, after the header is written: its first sample.
  bool ListenFrom(const VupHeaderBytes& header) {
    if (!files.listening()) return true;
    std::uint8_t delta_table[kDeltaTableSize];
    for (std::size_t i = 0; i < kDeltaTableSize; ++i) delta_table[i] = header[i];
    const std::uint8_t first_value = FirstSampleValue(header[kVupHeaderSize - 1]);
    g_listen_decoder.emplace(delta_table, first_value);
    const std::uint8_t first_byte = FirstOutputByte(first_value);
    return files.WriteListen({&first_byte, 1});
  }
  // For the listening copy, after `length` code bytes are written: the
  // levels they decode to.
  bool ListenTo(const std::uint8_t* codes, std::size_t length) {
    if (!files.listening()) return true;
    const std::size_t count = g_listen_decoder->DecodeSamples(codes, length, g_listen_levels);
    return files.WriteListen({g_listen_levels, count});
  }
  // A failure's message at the cursor, on the progress line as last drawn.
  tool::Outcome Fail(std::string_view message, tool::FailedStep step) const {
    return files.Fail(message, step);
  }
  // The same for a call that did not come to kDone, or Interrupted().
  tool::Outcome Fail(IoResult result, std::string_view message, tool::FailedStep step) const {
    return result == IoResult::kInterrupted ? Interrupted() : Fail(message, step);
  }
  // After a call that a Ctrl-C cut short: the cursor behind the written count
  // where one is drawn (every write draws it, the header's first; the loaded
  // count's drawing leaves the cursor on its first column), so that the "^C"
  // covers no count, then the files closed.
  tool::Outcome Interrupted() const {
    if (written > 0) {
      MoveCursor(static_cast<std::uint8_t>(SavedColumn() + IntegerText(written).length), field.row);
    }
    return files.Interrupted();
  }
  // The input changed under the run: the output, which would decode to
  // neither version, is left out (FailRemovingOutput).
  tool::Outcome FailChanged() const { return files.FailRemovingOutput(kInputChanged); }

 private:
  std::uint8_t SavedColumn() const {
    return static_cast<std::uint8_t>(field.column + layout.saved_offset);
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

// Whether a read of the input that failed met an input of another size than
// `size`, the one pass 1 began with: it changed under the run (an editor
// rewriting it passes through an empty file), which is what is reported,
// not the read.
bool SizeChanged(int input_fd, std::int64_t size) { return FileSize(input_fd) != size; }

// What pass 1 read: a later pass that reads anything else fails.
struct InputSeen {
  std::int64_t size = 0;
  std::uint64_t digest = 0;
};

// A pass after the first: the input read again from where it stands (its
// start) in blocks, each digested; the levels of each block are handed on,
// the first byte left out (it is in the header).
class InputAgain {
 public:
  // kChanged: the block is not levels, or the input ends before it does (it
  // became shorter); kInterrupted: a Ctrl-C cut the read short.
  enum class Block { kLevels, kReadError, kChanged, kInterrupted };

  explicit InputAgain(const InputSeen& seen) : seen_(seen), remaining_(seen.size) {}
  bool done() const { return remaining_ == 0; }
  // The bytes of the input read so far.
  std::int64_t loaded() const { return seen_.size - remaining_; }
  // Reads the next block; on kLevels, `levels` and `count` are its levels.
  Block Next(int input_fd, const std::uint8_t*& levels, std::size_t& count) {
    const std::size_t length = NextBlockLength(remaining_, kReadSize);
    const IoResult read = ReadBlock(input_fd, g_input_block, length);
    if (read == IoResult::kInterrupted) return Block::kInterrupted;
    if (read != IoResult::kDone)
      return SizeChanged(input_fd, seen_.size) ? Block::kChanged : Block::kReadError;
    digest_.Add(g_input_block, length);
    remaining_ -= static_cast<std::int64_t>(length);
    levels = g_input_block + skip_;
    count = length - skip_;
    skip_ = 0;
    return FindNonLevel(levels, count) == count ? Block::kLevels : Block::kChanged;
  }
  // After the last block: whether the pass read what pass 1 read, and the
  // input holds no more.
  bool Same(int input_fd) const {
    return static_cast<std::int64_t>(digest_.size()) == seen_.size &&
           digest_.Value() == seen_.digest && FileSize(input_fd) == seen_.size;
  }

 private:
  const InputSeen& seen_;
  std::int64_t remaining_;
  std::size_t skip_ = 1;
  InputDigest digest_;
};

// Pass 2 and the end of the run: the input read again from its start, the
// header, the codes of every block, the rest, both files closed.
tool::Outcome PackFile(Pass2& pass, const InputSeen& seen) {
  Packer& packer = g_packer;
  const std::int64_t total = seen.size;
  const VupHeaderBytes header = packer.Header();
  const IoResult wrote_header = pass.Write(header.data(), header.size());
  if (wrote_header != IoResult::kDone)
    return pass.Fail(wrote_header, tool::kWriteError, tool::FailedStep::kWrite);
  if (!pass.ListenFrom(header))
    return pass.Fail(tool::kListenWriteError, tool::FailedStep::kListen);
  const int input_fd = pass.files.input();
  if (!SeekToStart(input_fd)) {
    pass.DrawLoaded(0);
    return pass.Fail(tool::kReadError, tool::FailedStep::kRead);
  }
  // An input whose size has changed since pass 1 no longer has the steps
  // the table was chosen for.
  if (FileSize(input_fd) != total) {
    pass.DrawLoaded(0);
    return pass.FailChanged();
  }
  InputAgain input(seen);
  while (!input.done()) {
    pass.DrawLoaded(input.loaded());
    const std::uint8_t* levels = nullptr;
    std::size_t count = 0;
    const InputAgain::Block block = input.Next(input_fd, levels, count);
    if (block == InputAgain::Block::kInterrupted) return pass.Interrupted();
    if (block == InputAgain::Block::kReadError)
      return pass.Fail(tool::kReadError, tool::FailedStep::kRead);
    if (block == InputAgain::Block::kChanged) return pass.FailChanged();
    const std::size_t bytes = packer.Pack(levels, count, g_output_block);
    const IoResult wrote = pass.Write(g_output_block, bytes);
    if (wrote != IoResult::kDone)
      return pass.Fail(wrote, tool::kWriteError, tool::FailedStep::kWrite);
    if (!pass.ListenTo(g_output_block, bytes))
      return pass.Fail(tool::kListenWriteError, tool::FailedStep::kListen);
  }
  const std::size_t rest = packer.Finish(g_output_block);
  pass.DrawLoaded(total);
  const IoResult wrote_rest = pass.Write(g_output_block, rest);
  if (wrote_rest != IoResult::kDone)
    return pass.Fail(wrote_rest, tool::kWriteError, tool::FailedStep::kWrite);
  if (!pass.ListenTo(g_output_block, rest))
    return pass.Fail(tool::kListenWriteError, tool::FailedStep::kListen);
  // Checked at the end: a change anywhere, or bytes added while the pass
  // read, leaves a file that stands for neither version.
  if (!input.Same(input_fd)) return pass.FailChanged();
  WriteLine();

  if (pass.files.Close() == tool::Outcome::kFailed) return tool::Outcome::kFailed;
  DrawSummary(total, pass.written, packer.stats());
  return tool::Outcome::kCompleted;
}

// Pass 1: the first byte alone, then blocks; every byte after the first
// must be a level. On a failure the files are closed.
tool::Outcome AnalyzeFile(tool::FilePair& files, tool::ProgressField field, std::int64_t total,
                          std::uint8_t tolerance, InputSeen& seen) {
  const int input_fd = files.input();
  std::uint8_t first_byte = 0;
  // An empty input has no first byte: no system error stands behind that.
  if (total < 1) errno = 0;
  const IoResult first = total < 1 ? IoResult::kFailed : ReadBlock(input_fd, &first_byte, 1);
  if (first == IoResult::kInterrupted) return files.Interrupted();
  // (No output exists yet: a failure here leaves none behind.)
  if (first != IoResult::kDone && total >= 1 && SizeChanged(input_fd, total))
    return files.Fail(kInputChanged);
  if (first != IoResult::kDone) return files.Fail(tool::kReadError, tool::FailedStep::kRead);
  InputDigest digest;
  digest.Add(&first_byte, 1);
  Packer& packer = g_packer;
  packer.Start(first_byte, static_cast<std::uint64_t>(total), tolerance);
  std::int64_t remaining = total - 1;
  while (remaining > 0) {
    const std::size_t length = NextBlockLength(remaining, kReadSize);
    // A text nobody could see costs its Real6 percentage and nothing shows.
    if (tool::AnalysisProgressShows(total, remaining,
                                    remaining - static_cast<std::int64_t>(length))) {
      tool::DrawAnalysisProgress(field, total, remaining);
    }
    const IoResult read = ReadBlock(input_fd, g_input_block, length);
    if (read == IoResult::kInterrupted) return files.Interrupted();
    if (read != IoResult::kDone) {
      if (SizeChanged(input_fd, total))
        return FailPass1(files, field, kInputChanged, tool::FailedStep::kContent);
      return FailPass1(files, field, tool::kReadError, tool::FailedStep::kRead);
    }
    digest.Add(g_input_block, length);
    const std::int64_t offset = total - remaining;
    remaining -= static_cast<std::int64_t>(length);
    const std::size_t valid = packer.Analyze(g_input_block, length);
    if (valid != length)
      return FailNotALevel(files, field, offset + static_cast<std::int64_t>(valid),
                           g_input_block[valid]);
  }
  tool::DrawAnalysisProgress(field, total, remaining);
  WriteLine();
  seen = {total, digest.Value()};
  return tool::Outcome::kCompleted;
}

// What the table choice wrote: where the first table's trial packed the
// input, the output is created and holds that trial's file.
struct TrialOutput {
  std::int64_t written = 0;  // bytes
  bool failed = false;       // a write failed: the trial went on without writing
};

// The first table's trial, when it writes the codes: the header first, and
// after each block its codes, until a write fails (pass 2 then meets the
// failure again and reports it). False when a Ctrl-C cut a write short.
bool WriteTrial(tool::FilePair& files, TrialOutput& out, const std::uint8_t* bytes,
                std::size_t length) {
  if (out.failed) return true;
  const IoResult wrote = WriteOutputBlock(files.output(), bytes, length);
  if (wrote == IoResult::kInterrupted) return false;
  out.failed = wrote != IoResult::kDone;
  if (!out.failed) out.written += static_cast<std::int64_t>(length);
  return true;
}

// The table choice at a tolerance: the tables proposed on pass 1's sample,
// then each tried on the whole input, read again for each, which must be
// what pass 1 read. The first table's trial writes its codes into the
// output's temporary, created for it, where that table is likely to win
// (an output written in place is created only for pass 2): pass 2 then has
// nothing left to do. On a failure the files are closed and the line holds
// the message.
tool::Outcome ChooseTable(tool::FilePair& files, tool::ProgressField field, const InputSeen& seen,
                          const tool::ListenRequest& listen, TrialOutput& out) {
  Packer& packer = g_packer;
  const std::int64_t total = seen.size;
  const int input_fd = files.input();
  // Drawn while the tables are weighed on the sample: the text is the same,
  // and drawing it heeds a break.
  struct Choice {
    tool::ProgressField field;
    std::int64_t total;
    static void Redraw(const void* context) {
      const auto& choice = *static_cast<const Choice*>(context);
      tool::DrawAnalysisProgress(choice.field, choice.total, choice.total);
    }
  };
  const Choice choice{field, total};
  Choice::Redraw(&choice);
  packer.ProposeTables({Choice::Redraw, &choice});
  if (packer.TrialCanPack() && listen.name == nullptr) {
    const tool::Outcome created = files.CreateStagedOutput();
    if (created != tool::Outcome::kCompleted) return created;
  }
  while (packer.NeedsTrial()) {
    const bool packs = files.output_staged() && packer.TrialCanPack();
    if (!SeekToStart(input_fd))
      return FailPass1(files, field, tool::kReadError, tool::FailedStep::kRead);
    if (packs) {
      const VupHeaderBytes header = packer.TrialHeader();
      if (!WriteTrial(files, out, header.data(), header.size())) return files.Interrupted();
    }
    InputAgain input(seen);
    while (!input.done()) {
      tool::DrawAnalysisProgress(field, total, total - input.loaded());
      const std::uint8_t* levels = nullptr;
      std::size_t count = 0;
      const InputAgain::Block block = input.Next(input_fd, levels, count);
      if (block == InputAgain::Block::kInterrupted) return files.Interrupted();
      if (block == InputAgain::Block::kReadError)
        return FailPass1(files, field, tool::kReadError, tool::FailedStep::kRead);
      if (block == InputAgain::Block::kChanged)
        return FailPass1(files, field, kInputChanged, tool::FailedStep::kContent);
      if (!packs) {
        packer.Try(levels, count);
        continue;
      }
      const std::size_t bytes = packer.TryPacking(levels, count, g_output_block);
      if (!WriteTrial(files, out, g_output_block, bytes)) return files.Interrupted();
    }
    if (!input.Same(input_fd))
      return FailPass1(files, field, kInputChanged, tool::FailedStep::kContent);
    if (!packs) {
      packer.EndTrial();
      continue;
    }
    const std::size_t rest = packer.EndPackingTrial(g_output_block);
    if (!WriteTrial(files, out, g_output_block, rest)) return files.Interrupted();
  }
  packer.ChooseTable();
  tool::DrawAnalysisProgress(field, total, 0);
  WriteLine();
  return tool::Outcome::kCompleted;
}

// Where the table's trial wrote the file: the pass-2 line drawn as pass 2
// would leave it, and the end of the run.
tool::Outcome EndPackedInTrial(Pass2& pass, const InputSeen& seen, std::int64_t written) {
  pass.DrawLoaded(seen.size);
  pass.DrawWritten(written);
  WriteLine();
  if (pass.files.Close() == tool::Outcome::kFailed) return tool::Outcome::kFailed;
  DrawSummary(seen.size, pass.written, g_packer.stats());
  return tool::Outcome::kCompleted;
}

}  // namespace

// The options, after the usage text of --help and -h.
constexpr std::string_view kOptionLines[] = {
    "",
    "Options:",
    "  -t, --tolerance=N   every level within N of its input, 0 to 63 (default 0)",
};

void ShowHelp() {
  ShowUsage();
  tool::PrintLines(kOptionLines);
  tool::PrintListenOptions("the decoded levels", false);
  tool::PrintSharedOptions(".vup");
}

void ShowBanner() { tool::PrintBanner(kBannerTitle, kBannerSubtitle); }

void ShowUsage() { tool::PrintLines(kUsage); }

void ShowInvalidTolerance() {
  tool::PrintLine(kInvalidTolerance);
  tool::Warn(kInvalidTolerance);
}

tool::Outcome RunVup(const char* input_name, const char* output_name, std::uint8_t tolerance,
                     const tool::ListenRequest& listen) {
  WriteText(kPass1Label);
  const tool::ProgressField field1 = tool::TakeProgressField();
  tool::FilePair files(input_name, output_name, tool::kTwoPassFileMessages);
  // The output name is refused before anything is read when no output can
  // be created under it; the output itself is created only once the input
  // has passed, and a failure before then never opens the name.
  const tool::Outcome opened = files.OpenInput();
  if (opened != tool::Outcome::kCompleted) return opened;
  if (!files.CheckOutput()) return tool::Outcome::kFailed;
  const std::int64_t total = FileSize(files.input());
  InputSeen seen;
  const tool::Outcome analyzed = AnalyzeFile(files, field1, total, tolerance, seen);
  if (analyzed != tool::Outcome::kCompleted) return analyzed;

  Packer& packer = g_packer;
  TrialOutput trial;
  if (tolerance == 0) {
    packer.ProposeTables();
    packer.ChooseTable();
  } else {
    WriteText(kChoiceLabel);
    const tool::Outcome chosen = ChooseTable(files, tool::TakeProgressField(), seen, listen, trial);
    if (chosen != tool::Outcome::kCompleted) return chosen;
  }
  DrawSteps(packer.steps());

  WriteText(kPass2Label);
  Pass2 pass{tool::TakeProgressField(), LayoutCounters(total), files};
  // The table's trial creates the output only where it is staged.
  if (!files.output_staged()) {
    const tool::Outcome created = files.CreateOutputAndListen(listen);
    if (created != tool::Outcome::kCompleted) return created;
  } else if (packer.PackedInTrial() && !trial.failed) {
    return EndPackedInTrial(pass, seen, trial.written);
  } else if (!files.EmptyOutput()) {
    // What the trial wrote is taken back for pass 2's codes.
    pass.DrawLoaded(0);
    return pass.Fail(tool::kWriteError, tool::FailedStep::kWrite);
  }
  return PackFile(pass, seen);
}

}  // namespace vup
