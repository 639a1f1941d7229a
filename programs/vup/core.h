// The packer's computation, with no files and no console: the pass-1 check
// and step counts of a sample file of levels, the choice of the delta table,
// and the encoder that turns levels into VUP code bytes, exactly or within a
// level tolerance. Everything works in fixed memory, block by block.
//
// Levels are handled as their 6-bit values (level - 1). A sample's step is
// (value - previous value) modulo 64; the first sample's value is the first
// byte - 1 modulo 256, of which the decoder keeps the low 6 bits.
#ifndef PACKER_CORE_H_
#define PACKER_CORE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "programs/vup/kernels.h"
#include "lib/vup/format.h"
#include "lib/vup/writer.h"

namespace vup {

constexpr std::uint8_t kMaxTolerance = 63;
// Both passes read the file in blocks of this size (pass 1 after the first
// byte, which it reads alone).
constexpr std::size_t kPackBlockSize = 8192;
constexpr std::size_t kStepResidues = kValueMask + 1;  // steps count modulo 64
using StepCounts = std::array<std::uint64_t, kStepResidues>;

// The tolerance of "--tolerance N": a decimal N from 0 to kMaxTolerance, no
// sign, no other character; nothing for any other text.
std::optional<std::uint8_t> ParseTolerance(std::string_view text);

// The root-mean-square error of `squared_error` over `samples`, in
// hundredths of a level, rounded to the nearest.
std::int64_t RmsHundredths(std::uint64_t squared_error, std::uint64_t samples);

// The first sample's value for the first byte of a sample file: UNVUP
// writes it back as value + 1 modulo 256, so every byte is reproduced.
constexpr std::uint8_t FirstValueOf(std::uint8_t first_byte) {
  return static_cast<std::uint8_t>(first_byte - 1);
}

// The four header bytes that readers ignore: "VUP" and the tolerance the
// file was packed with (0: the samples are exact).
VupIgnoredBytes PackerMark(std::uint8_t tolerance);

// The index of the first byte of `bytes` that is not a player level 1 to 64,
// or `length` when all are.
std::size_t FindNonLevel(const std::uint8_t* bytes, std::size_t length);

// Pass 1: checks that every byte after the first is a player level 1 to 64
// and counts the steps between successive samples.
class LevelScan {
 public:
  void Start(std::uint8_t first_byte);
  // Takes the next `length` bytes of the file; returns the index of the
  // first one that is not a level (its steps are not counted), or `length`.
  std::size_t Scan(const std::uint8_t* bytes, std::size_t length);
  // The counts of all the steps taken so far.
  const StepCounts& steps();

 private:
  void Fold();

  StepCounts counts_{};
  // Steps are tallied two at a time, the pair (first | second << 6) in one
  // of four tallies in turn (so that a run of equal pairs does not wait on
  // its own increments), and folded into counts_ before a 16-bit tally can
  // overflow and when asked for.
  std::uint16_t pair_tally_[4][kStepResidues * kStepResidues] = {};
  std::uint64_t unfolded_ = 0;  // pairs tallied since the last fold
  std::uint8_t previous_ = 0;   // the last byte taken
};

// The 12 most frequent steps of `counts` (ties to the smaller residue), then
// steps never seen to fill the table; each as a signed step -32 to 31.
VupSteps MostFrequentSteps(const StepCounts& counts);

// What an encoding cost and how far it strayed from the input.
struct PackStats {
  std::uint64_t samples = 0;        // samples after the first
  std::uint64_t nibbles = 0;        // codes and data nibbles, padding excluded
  std::uint32_t largest_error = 0;  // in levels
  std::uint64_t squared_error = 0;  // sum over the samples
  std::uint64_t forced = 0;         // tolerance search: windows cut short
  StepCounts steps{};               // the steps of the decoded samples
};

// Turns levels (bytes 1 to 64) into code bytes, two codes a byte, the earlier
// in the low nibble. At tolerance 0 the output decodes to the input exactly;
// above, every decoded level is within `tolerance` of its input level and
// the codes are found by a search over the 64 values per sample whose
// decisions wait at most kSearchWindow samples. Large: keep it in static
// storage.
class PackEncoder {
 public:
  // Samples whose codes the search may hold back.
  static constexpr std::size_t kSearchWindow = 16384;
  // Room `Encode` needs in `out` beyond the `length` levels it is given.
  static constexpr std::size_t kOutputSlack = kSearchWindow + 8;

  void Reset(const VupSteps& steps, std::uint8_t first_value, std::uint8_t tolerance);
  // Levels after the first sample (or after the previous call's); returns
  // how many whole code bytes it wrote to `out`, which has room for
  // length + kOutputSlack bytes.
  std::size_t Encode(const std::uint8_t* levels, std::size_t length, std::uint8_t* out);
  // The codes still held back, and an odd last code completed by the escape
  // code 0 in the high nibble; `out` has room for kOutputSlack bytes.
  std::size_t Finish(std::uint8_t* out);
  const PackStats& stats() const { return stats_; }

  // The nibbles the search spends on `pieces` pieces of `piece` levels each,
  // `spacing` levels apart in `levels`, each piece's first level taken as
  // given; nothing is written and no way is kept. For weighing tables.
  std::uint64_t CountNibbles(const std::uint8_t* levels, std::size_t pieces, std::size_t piece,
                             std::size_t spacing);

 private:
  // One sample; `from` receives each live value's predecessor. Returns the
  // nibbles the cheapest way grew by.
  std::uint32_t StepSearch(std::uint8_t target, std::uint8_t* from);
  void StartSearchAt(std::uint8_t value);
  // The live value the cheapest way ends in now (the lowest among equals).
  std::uint8_t CheapestLiveValue() const;
  // Writes the codes of the held-back samples up to `count` (which end in
  // the value `last`) and drops them from the window.
  std::size_t Commit(std::size_t count, std::uint8_t last, std::uint8_t* out);
  std::size_t CommitMerged(bool force, std::uint8_t* out);
  void PutCodes(std::uint32_t bits, unsigned count, std::uint8_t*& out);
  std::size_t EncodeExact(const std::uint8_t* levels, std::size_t length, std::uint8_t* out);

  std::uint8_t tolerance_ = 0;
  std::uint8_t steps_[kDeltaTableSize] = {};       // residues of codes 4 to 15
  std::uint8_t code_of_step_[kStepResidues] = {};  // 0: no delta code
  const PackPath* kernels_ = &ChosenPackPath();
  std::uint8_t value_ = 0;  // of the last sample whose codes are out
  std::uint64_t bit_buffer_ = 0;
  unsigned bit_count_ = 0;
  PackStats stats_;

  // The search. cost_ holds, per value, the cheapest way to end the samples
  // seen so far in it: nibbles above the cheapest in the top bits, squared
  // error above the least in the low ones (see core.cc); dead values hold
  // kDeadCost. predecessor_ is, per held-back sample and value, the value of
  // the sample before on that cheapest way.
  std::uint32_t cost_[kStepResidues] = {};
  std::uint8_t predecessor_[kSearchWindow][kStepResidues] = {};
  std::uint8_t target_[kSearchWindow] = {};  // the input value per held-back sample
  std::uint8_t path_[kSearchWindow] = {};
  std::size_t oldest_ = 0;   // ring index of the oldest held-back sample
  std::size_t held_ = 0;     // held-back samples
  std::uint8_t live_low_ = 0, live_high_ = 0;  // values within the tolerance now
};

// A bounded sample of the levels for the tolerance search's table choice:
// the whole file when it is small, otherwise whole blocks spread evenly
// over it.
class TableSample {
 public:
  static constexpr std::size_t kCapacity = 1 << 20;
  // `levels` is the count of samples after the first; blocks are `block`
  // bytes long; at most `capacity` (up to kCapacity) bytes are kept.
  void Start(std::uint64_t levels, std::size_t block, std::size_t capacity);
  // Offers the pass-1 block number `index`.
  void Offer(std::uint64_t index, const std::uint8_t* bytes, std::size_t length);
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  std::uint8_t data_[kCapacity];
  std::size_t size_ = 0;
  std::size_t capacity_ = kCapacity;
  std::uint64_t stride_ = 1;
};

// The table for a tolerance above 0: starting from the most frequent input
// steps, repeatedly the 12 steps that the search's path through `sample`
// used most, as long as that makes the sample's codes fewer. `encoder` is
// used as scratch.
VupSteps RefineSteps(const StepCounts& input_steps, const std::uint8_t* sample, std::size_t size,
                     std::uint8_t first_value, std::uint8_t tolerance, PackEncoder& encoder);

// The whole packing of one sample file, in the order of the two passes:
// Start with the first byte and the file's size, Analyze every later byte
// (pass 1), ChooseTable, then Pack every later byte again (pass 2) and
// Finish. The file is Header() followed by the code bytes. Large: keep it in
// static storage.
class Packer {
 public:
  void Start(std::uint8_t first_byte, std::uint64_t file_size, std::uint8_t tolerance);
  // Pass 1, the next block of kPackBlockSize bytes (the last may be
  // shorter); returns the index of its first byte that is not
  // a level, or `length`. Blocks are numbered in turn for the table sample.
  std::size_t Analyze(const std::uint8_t* bytes, std::size_t length);
  void ChooseTable();
  // Instead of ChooseTable: packs with `steps`, for tests that vary other
  // things at a table already chosen.
  void UseTable(const VupSteps& steps);
  VupHeaderBytes Header() const;
  // Pass 2: codes for the next `length` levels into `out`, which has room
  // for length + PackEncoder::kOutputSlack bytes; returns the bytes written.
  std::size_t Pack(const std::uint8_t* levels, std::size_t length, std::uint8_t* out) {
    return encoder_.Encode(levels, length, out);
  }
  std::size_t Finish(std::uint8_t* out) { return encoder_.Finish(out); }
  const PackStats& stats() const { return encoder_.stats(); }
  const VupSteps& steps() const { return steps_; }

 private:
  LevelScan scan_;
  TableSample sample_;
  PackEncoder encoder_;
  VupSteps steps_{};
  std::uint64_t blocks_ = 0;
  std::uint8_t first_value_ = 0;
  std::uint8_t tolerance_ = 0;
};

// The size of the VUP file for `nibbles` codes and data nibbles.
constexpr std::uint64_t VupFileSize(std::uint64_t nibbles) {
  return kVupHeaderSize + (nibbles + 1) / 2;
}

}  // namespace vup

#endif  // PACKER_CORE_H_
