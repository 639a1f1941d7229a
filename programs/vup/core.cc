#include "programs/vup/core.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace vup {

namespace {

constexpr std::size_t kWindowMask = PackEncoder::kSearchWindow - 1;
static_assert((PackEncoder::kSearchWindow & kWindowMask) == 0, "the window is a ring");

// A cost of the search: the nibbles spent above the cheapest value's, in the
// bits from kNibbleCost up, and the squared error above the least, in the
// bits below. Compared as one number they order costs by nibbles first and
// error second. After every sample both parts are lowered by their least
// value over the live values, which changes no comparison: then the nibble
// part is 0 or 1 (every value is reachable by an escape, two nibbles above
// the cheapest value before, and nothing costs less than one nibble above
// it), and the error part, held below kErrorCap, leaves room for one more
// sample's error. Only ties between ways whose error differs by more than
// kErrorCap are decided by the cap; the nibble count stays exact.
constexpr std::uint32_t kNibbleCost = 1u << 22;
constexpr std::uint32_t kErrorMask = kNibbleCost - 1;
constexpr std::uint32_t kErrorCap = 1u << 21;
constexpr std::uint32_t kDeadCost = 1u << 30;  // a value outside the tolerance
static_assert(kErrorCap + 63 * 63 < kNibbleCost);
static_assert(kDeadCost > 4 * kNibbleCost);

// The escape code and data nibble that set `value`: code value / 16 first
// (low nibble), then value modulo 16.
constexpr std::uint32_t EscapeBits(std::uint8_t value) {
  return static_cast<std::uint32_t>(value >> 4) | static_cast<std::uint32_t>(value & 15) << 4;
}

int SignedStep(std::uint8_t residue) { return residue < 32 ? residue : residue - 64; }

std::uint8_t ResidueOf(std::int8_t step) { return static_cast<std::uint8_t>(step) & kValueMask; }

}  // namespace

std::optional<std::uint8_t> ParseTolerance(std::string_view text) {
  if (text.empty() || text.size() > 2) return std::nullopt;
  unsigned n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  if (n > kMaxTolerance) return std::nullopt;
  return static_cast<std::uint8_t>(n);
}

std::int64_t RmsHundredths(std::uint64_t squared_error, std::uint64_t samples) {
  if (samples == 0) return 0;
  const double mean = static_cast<double>(squared_error) / static_cast<double>(samples);
  return std::llround(std::sqrt(mean) * 100);
}

VupIgnoredBytes PackerMark(std::uint8_t tolerance) { return {'V', 'U', 'P', tolerance}; }

std::size_t FindNonLevel(const std::uint8_t* bytes, std::size_t length) {
  return ChosenPackPath().find_non_level(bytes, length);
}

void LevelScan::Start(std::uint8_t first_byte) {
  counts_.fill(0);
  for (auto& tally : pair_tally_) std::fill(std::begin(tally), std::end(tally), 0);
  unfolded_ = 0;
  previous_ = first_byte;
}

namespace {

// Pairs after which the 16-bit tallies are folded: each has then taken at
// most a quarter of them and three more per chunk of 2048, below 65536.
constexpr std::uint64_t kFoldAfter = 200000;

}  // namespace

std::size_t LevelScan::Scan(const std::uint8_t* bytes, std::size_t length) {
  const std::size_t valid = FindNonLevel(bytes, length);
  if (valid == 0) return 0;
  // Values differ as their bytes do, so a step is the bytes' difference
  // modulo 64. The first step reaches back to the byte before the block; the
  // rest go in pairs, and an odd last one alone.
  counts_[static_cast<std::uint8_t>(bytes[0] - previous_) & kValueMask]++;
  const std::size_t pairs = (valid - 1) / 2;
  constexpr std::size_t kChunk = 2048;
  std::uint16_t indexes[kChunk];
  const PackPath& kernels = ChosenPackPath();
  for (std::size_t done = 0; done < pairs; done += kChunk) {
    const std::size_t count = std::min(kChunk, pairs - done);
    kernels.pair_steps(bytes + 1 + 2 * done, count, indexes);
    std::size_t j = 0;
    for (; j + 4 <= count; j += 4) {
      pair_tally_[0][indexes[j]]++;
      pair_tally_[1][indexes[j + 1]]++;
      pair_tally_[2][indexes[j + 2]]++;
      pair_tally_[3][indexes[j + 3]]++;
    }
    for (; j < count; ++j) pair_tally_[0][indexes[j]]++;
    // A tally takes at most a quarter of the pairs plus three per chunk.
    unfolded_ += count;
    if (unfolded_ >= kFoldAfter) Fold();
  }
  if ((valid - 1) % 2 != 0)
    counts_[static_cast<std::uint8_t>(bytes[valid - 1] - bytes[valid - 2]) & kValueMask]++;
  previous_ = bytes[valid - 1];
  return valid;
}

void LevelScan::Fold() {
  // A tally's row of 64 is one second step with every first step: its sum
  // counts the second, and the rows added up count the firsts. Both loops
  // run over contiguous counters, which the compiler keeps in vectors.
  std::uint32_t by_first[kStepResidues] = {};
  for (auto& tally : pair_tally_) {
    for (std::size_t second = 0; second < kStepResidues; ++second) {
      std::uint16_t* row = tally + second * kStepResidues;
      std::uint32_t sum = 0;
      for (std::size_t first = 0; first < kStepResidues; ++first) {
        sum += row[first];
        by_first[first] += row[first];
      }
      counts_[second] += sum;
      std::fill(row, row + kStepResidues, 0);
    }
  }
  for (std::size_t first = 0; first < kStepResidues; ++first) counts_[first] += by_first[first];
  unfolded_ = 0;
}

const StepCounts& LevelScan::steps() {
  Fold();
  return counts_;
}

VupSteps MostFrequentSteps(const StepCounts& counts) {
  // Residues by count, ties to the smaller step (and +s before -s), so that
  // steps never seen fill the table from the smallest on.
  std::array<std::uint8_t, kStepResidues> order;
  for (std::size_t r = 0; r < kStepResidues; ++r) order[r] = static_cast<std::uint8_t>(r);
  std::stable_sort(order.begin(), order.end(), [&](std::uint8_t a, std::uint8_t b) {
    if (counts[a] != counts[b]) return counts[a] > counts[b];
    const int sa = SignedStep(a), sb = SignedStep(b);
    if (std::abs(sa) != std::abs(sb)) return std::abs(sa) < std::abs(sb);
    return sa > sb;
  });
  VupSteps steps;
  for (std::size_t k = 0; k < steps.size(); ++k)
    steps[k] = static_cast<std::int8_t>(SignedStep(order[k]));
  return steps;
}

void PackEncoder::Reset(const VupSteps& steps, std::uint8_t first_value, std::uint8_t tolerance) {
  tolerance_ = std::min(tolerance, kMaxTolerance);
  std::fill(std::begin(code_of_step_), std::end(code_of_step_), 0);
  for (std::size_t k = 0; k < steps.size(); ++k) {
    steps_[k] = ResidueOf(steps[k]);
    // A residue twice in the table keeps its first code.
    if (code_of_step_[steps_[k]] == 0)
      code_of_step_[steps_[k]] = static_cast<std::uint8_t>(k + kFirstDeltaCode);
  }
  value_ = first_value & kValueMask;
  bit_buffer_ = 0;
  bit_count_ = 0;
  stats_ = PackStats{};
  std::fill(std::begin(cost_), std::end(cost_), kDeadCost);
  cost_[value_] = 0;
  live_low_ = live_high_ = value_;
  oldest_ = 0;
  held_ = 0;
}

void PackEncoder::PutCodes(std::uint32_t bits, unsigned count, std::uint8_t*& out) {
  bit_buffer_ |= static_cast<std::uint64_t>(bits) << bit_count_;
  bit_count_ += 4 * count;
  stats_.nibbles += count;
  while (bit_count_ >= 8) {
    *out++ = static_cast<std::uint8_t>(bit_buffer_);
    bit_buffer_ >>= 8;
    bit_count_ -= 8;
  }
}

// Exact packing. Whatever codes are chosen, every sample after the first must
// decode to its input value, so its step modulo 64 from the sample before is
// fixed by the input. A delta code serves it exactly when that step is in the
// table, in one nibble; otherwise only an escape serves, in two. The codes
// below take the delta code wherever one serves, so for the table given the
// file holds (samples + samples whose step is not in the table) nibbles,
// rounded up to whole bytes by one padding escape when odd, and no choice of
// codes makes it shorter. The table (MostFrequentSteps of the input's steps)
// holds the 12 most frequent steps: any table serves at most 12 distinct
// steps, so no table leaves fewer samples to escapes, and as the byte count
// only grows with the nibble count, no VUP file of these samples is smaller.
std::size_t PackEncoder::EncodeExact(const std::uint8_t* levels, std::size_t length,
                                     std::uint8_t* out) {
  // Per chunk, the codes go to a nibble array (after a nibble carried from
  // the chunk before), then are paired into bytes; an odd last nibble is
  // carried on.
  constexpr std::size_t kChunk = 4096;
  std::uint8_t nibbles[1 + 2 * kChunk + kNibbleSlack];
  std::uint8_t* const start = out;
  std::uint8_t from = static_cast<std::uint8_t>(value_ + 1);  // a byte, as the levels are
  for (std::size_t done = 0; done < length; done += kChunk) {
    const std::size_t count = std::min(kChunk, length - done);
    const std::size_t carried = bit_count_ > 0 ? 1 : 0;
    nibbles[0] = static_cast<std::uint8_t>(bit_buffer_);
    const std::size_t written =
        kernels_->expand_codes(code_of_step_, levels + done, count, from, nibbles + carried);
    from = levels[done + count - 1];
    stats_.nibbles += written;
    const std::size_t position = carried + written;
    kernels_->pair_nibbles(nibbles, position / 2, out);
    out += position / 2;
    bit_count_ = (position & 1) * 4;
    bit_buffer_ = bit_count_ > 0 ? nibbles[position - 1] : 0;
  }
  value_ = static_cast<std::uint8_t>(from - 1) & kValueMask;
  stats_.samples += length;
  return static_cast<std::size_t>(out - start);
}

// One sample of the search (a Viterbi search over the 64 values): for every
// value within the tolerance of `target`, the cheapest way to end in it is
// either an escape from the cheapest value before (two nibbles, whatever the
// value) or a delta code from the value one table step below (one nibble).
std::uint32_t PackEncoder::StepSearch(std::uint8_t target, std::uint8_t* from) {
  std::uint32_t best = kDeadCost;
  std::uint8_t best_value = live_low_;
  for (unsigned v = live_low_; v <= live_high_; ++v) {
    if (cost_[v] < best) {
      best = cost_[v];
      best_value = static_cast<std::uint8_t>(v);
    }
  }
  const int low = std::max(0, target - tolerance_);
  const int high = std::min<int>(kValueMask, target + tolerance_);
  std::uint32_t next[kStepResidues];
  std::uint32_t least_nibbles = kDeadCost, least_error = kDeadCost;
  for (int to = low; to <= high; ++to) {
    // Cost and value side by side in one word, so that one minimum without
    // a branch picks both (equal costs go to the smaller value).
    // Two minima side by side halve the chain of dependent steps.
    std::uint64_t way = std::uint64_t{best + 2 * kNibbleCost} << 6 | best_value;
    std::uint64_t other = way;
    for (std::size_t k = 0; k < sizeof steps_; k += 2) {
      const std::uint8_t v = static_cast<std::uint8_t>(to - steps_[k]) & kValueMask;
      const std::uint8_t w = static_cast<std::uint8_t>(to - steps_[k + 1]) & kValueMask;
      way = std::min(way, std::uint64_t{cost_[v] + kNibbleCost} << 6 | v);
      other = std::min(other, std::uint64_t{cost_[w] + kNibbleCost} << 6 | w);
    }
    way = std::min(way, other);
    std::uint32_t cost = static_cast<std::uint32_t>(way >> 6);
    const auto via = static_cast<std::uint8_t>(way & kValueMask);
    const int miss = to - target;
    cost += static_cast<std::uint32_t>(miss * miss);
    next[to] = cost;
    from[to] = via;
    least_nibbles = std::min(least_nibbles, cost & ~kErrorMask);
    least_error = std::min(least_error, cost & kErrorMask);
  }
  for (unsigned v = live_low_; v <= live_high_; ++v) cost_[v] = kDeadCost;
  for (int to = low; to <= high; ++to) {
    const std::uint32_t nibbles = (next[to] & ~kErrorMask) - least_nibbles;
    const std::uint32_t error = std::min((next[to] & kErrorMask) - least_error, kErrorCap);
    cost_[to] = nibbles | error;
  }
  live_low_ = static_cast<std::uint8_t>(low);
  live_high_ = static_cast<std::uint8_t>(high);
  return least_nibbles / kNibbleCost;
}

void PackEncoder::StartSearchAt(std::uint8_t value) {
  for (unsigned v = live_low_; v <= live_high_; ++v) cost_[v] = kDeadCost;
  cost_[value] = 0;
  live_low_ = live_high_ = value;
}

std::uint64_t PackEncoder::CountNibbles(const std::uint8_t* levels, std::size_t pieces,
                                        std::size_t piece, std::size_t spacing) {
  std::uint8_t from[kStepResidues];
  std::uint64_t nibbles = 0;
  for (std::size_t p = 0; p < pieces; ++p) {
    const std::uint8_t* start = levels + p * spacing;
    StartSearchAt(static_cast<std::uint8_t>(start[0] - 1) & kValueMask);
    for (std::size_t i = 1; i < piece; ++i)
      nibbles += StepSearch(static_cast<std::uint8_t>(start[i] - 1) & kValueMask, from);
  }
  return nibbles;
}

std::size_t PackEncoder::Commit(std::size_t count, std::uint8_t last, std::uint8_t* out) {
  std::uint8_t* const start = out;
  path_[count - 1] = last;
  for (std::size_t j = count - 1; j > 0; --j)
    path_[j - 1] = predecessor_[(oldest_ + j) & kWindowMask][path_[j]];
  std::uint8_t from = value_;
  for (std::size_t j = 0; j < count; ++j) {
    const std::uint8_t to = path_[j];
    const std::uint8_t step = static_cast<std::uint8_t>(to - from) & kValueMask;
    const std::uint8_t code = code_of_step_[step];
    if (code != 0)
      PutCodes(code, 1, out);
    else
      PutCodes(EscapeBits(to), 2, out);
    const int target = target_[(oldest_ + j) & kWindowMask];
    const std::uint32_t miss = static_cast<std::uint32_t>(std::abs(to - target));
    stats_.largest_error = std::max(stats_.largest_error, miss);
    stats_.squared_error += miss * miss;
    stats_.steps[step]++;
    from = to;
  }
  value_ = last;
  stats_.samples += count;
  oldest_ = (oldest_ + count) & kWindowMask;
  held_ -= count;
  return static_cast<std::size_t>(out - start);
}

// The held-back samples up to the latest one through which every live value's
// cheapest way passes: no later sample can change their codes. With `force`
// and no such sample within the first half of the window, the samples held
// back are all written along the way of the cheapest value now, and the
// search goes on from that value alone.
std::size_t PackEncoder::CommitMerged(bool force, std::uint8_t* out) {
  if (held_ == 0) return 0;
  std::uint64_t values = 0;
  for (unsigned v = live_low_; v <= live_high_; ++v) values |= std::uint64_t{1} << v;
  std::size_t written = 0;
  for (std::size_t j = held_ - 1; j > 0; --j) {
    const std::uint8_t* from = predecessor_[(oldest_ + j) & kWindowMask];
    std::uint64_t before = 0;
    for (std::uint64_t rest = values; rest != 0; rest &= rest - 1)
      before |= std::uint64_t{1} << from[std::countr_zero(rest)];
    values = before;  // the values of sample j - 1 on the live ways
    if (std::has_single_bit(values)) {
      written = Commit(j, static_cast<std::uint8_t>(std::countr_zero(values)), out);
      break;
    }
  }
  if (!force || held_ <= kSearchWindow / 2) return written;
  const std::uint8_t best_value = CheapestLiveValue();
  written += Commit(held_, best_value, out + written);
  StartSearchAt(best_value);
  stats_.forced++;
  return written;
}

std::uint8_t PackEncoder::CheapestLiveValue() const {
  std::uint8_t best_value = live_low_;
  for (unsigned v = live_low_; v <= live_high_; ++v)
    if (cost_[v] < cost_[best_value]) best_value = static_cast<std::uint8_t>(v);
  return best_value;
}

std::size_t PackEncoder::Encode(const std::uint8_t* levels, std::size_t length,
                                std::uint8_t* out) {
  if (tolerance_ == 0) return EncodeExact(levels, length, out);
  std::size_t written = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (held_ == kSearchWindow) written += CommitMerged(true, out + written);
    const std::size_t newest = (oldest_ + held_) & kWindowMask;
    target_[newest] = static_cast<std::uint8_t>(levels[i] - 1) & kValueMask;
    StepSearch(target_[newest], predecessor_[newest]);
    ++held_;
  }
  return written + CommitMerged(false, out + written);
}

std::size_t PackEncoder::Finish(std::uint8_t* out) {
  std::size_t written = 0;
  if (held_ > 0) written = Commit(held_, CheapestLiveValue(), out);
  // An odd last code: the escape code 0 fills the high nibble, and a
  // decoder drops an escape in the file's last nibble.
  if (bit_count_ > 0) {
    out[written++] = static_cast<std::uint8_t>(bit_buffer_ & 0x0F);
    bit_buffer_ = 0;
    bit_count_ = 0;
  }
  return written;
}

void TableSample::Start(std::uint64_t levels, std::size_t block, std::size_t capacity) {
  capacity_ = std::clamp(capacity, block, kCapacity);
  const std::uint64_t blocks = (levels + block - 1) / block;
  const std::uint64_t room = capacity_ / block;
  stride_ = std::max<std::uint64_t>(1, (blocks + room - 1) / room);
  size_ = 0;
}

void TableSample::Offer(std::uint64_t index, const std::uint8_t* bytes, std::size_t length) {
  if (index % stride_ != 0 || length > capacity_ - size_) return;
  std::memcpy(data_ + size_, bytes, length);
  size_ += length;
}

namespace {

constexpr std::size_t kSampleChunk = 8192;
std::uint8_t g_scratch[kSampleChunk + PackEncoder::kOutputSlack];

// The nibbles the codes of `sample` take with `steps`; the encoder's stats
// then tell the steps its path used.
std::uint64_t NibblesWith(const VupSteps& steps, const std::uint8_t* sample, std::size_t size,
                          std::uint8_t first_value, std::uint8_t tolerance,
                          PackEncoder& encoder) {
  encoder.Reset(steps, first_value, tolerance);
  for (std::size_t done = 0; done < size; done += kSampleChunk)
    encoder.Encode(sample + done, std::min(kSampleChunk, size - done), g_scratch);
  encoder.Finish(g_scratch);
  return encoder.stats().nibbles;
}

bool SameResidues(const VupSteps& a, const VupSteps& b) {
  std::uint64_t sa = 0, sb = 0;
  for (std::int8_t s : a) sa |= std::uint64_t{1} << ResidueOf(s);
  for (std::int8_t s : b) sb |= std::uint64_t{1} << ResidueOf(s);
  return sa == sb;
}

}  // namespace

VupSteps RefineSteps(const StepCounts& input_steps, const std::uint8_t* sample, std::size_t size,
                     std::uint8_t first_value, std::uint8_t tolerance, PackEncoder& encoder) {
  // First rounds over the whole sample: the 12 steps the search's path used
  // most, while that lowers the count.
  constexpr int kRounds = 12;
  VupSteps best = MostFrequentSteps(input_steps);
  std::uint64_t best_nibbles = NibblesWith(best, sample, size, first_value, tolerance, encoder);
  for (int round = 0; round < kRounds; ++round) {
    const VupSteps next = MostFrequentSteps(encoder.stats().steps);
    if (SameResidues(next, best)) break;
    const std::uint64_t nibbles = NibblesWith(next, sample, size, first_value, tolerance, encoder);
    if (nibbles >= best_nibbles) break;
    best = next;
    best_nibbles = nibbles;
  }
  // Then single swaps: each entry in turn replaced by each step not in the
  // table, kept when the count falls, until a whole sweep changes nothing.
  // The path's steps cannot lead there: a larger step that would spare
  // escapes is seldom on the path of a table without it. The swaps weigh
  // pieces spread over the sample, fewer the wider the tolerance, so that
  // the work stays bounded whatever the input.
  constexpr std::size_t kSwapWork = std::size_t{16} << 10;  // levels x live values
  constexpr std::size_t kPiece = 1024;
  constexpr int kSweeps = 4;
  const std::size_t live = std::min<std::size_t>(2 * tolerance + 1, kStepResidues);
  const std::size_t budget = std::min(size, kSwapWork / live);
  const std::size_t piece = std::min(kPiece, budget);
  if (piece < 2) return best;
  const std::size_t pieces = budget / piece;
  const std::size_t spacing = pieces > 1 ? (size - piece) / (pieces - 1) : 0;
  // Every sample costs a nibble at least: a count of one per sample cannot
  // be bettered.
  const std::uint64_t floor = pieces * (piece - 1);
  auto weigh = [&](const VupSteps& steps) {
    encoder.Reset(steps, first_value, tolerance);
    return encoder.CountNibbles(sample, pieces, piece, spacing);
  };
  std::uint64_t least = weigh(best);
  for (int sweep = 0; sweep < kSweeps && least > floor; ++sweep) {
    bool changed = false;
    for (std::size_t k = 0; k < best.size(); ++k) {
      for (int step = -32; step < 32; ++step) {
        VupSteps trial = best;
        trial[k] = static_cast<std::int8_t>(step);
        if (SameResidues(trial, best) || std::count(trial.begin(), trial.end(), trial[k]) > 1)
          continue;
        const std::uint64_t nibbles = weigh(trial);
        if (nibbles < least) {
          least = nibbles;
          best = trial;
          changed = true;
          if (least == floor) return best;
        }
      }
    }
    if (!changed) break;
  }
  return best;
}

void Packer::Start(std::uint8_t first_byte, std::uint64_t file_size, std::uint8_t tolerance) {
  first_value_ = FirstValueOf(first_byte);
  tolerance_ = std::min(tolerance, kMaxTolerance);
  scan_.Start(first_byte);
  // The table search weighs the sample about a dozen times, and each time
  // every live value of every sample: a wider tolerance gets a smaller
  // sample, so that the work stays bounded.
  constexpr std::size_t kTableWork = std::size_t{4} << 20;  // samples x live values
  const std::size_t live = std::min<std::size_t>(2 * tolerance_ + 1, kStepResidues);
  sample_.Start(file_size > 0 ? file_size - 1 : 0, kPackBlockSize, kTableWork / live);
  blocks_ = 0;
}

std::size_t Packer::Analyze(const std::uint8_t* bytes, std::size_t length) {
  const std::size_t valid = scan_.Scan(bytes, length);
  if (tolerance_ > 0) sample_.Offer(blocks_, bytes, valid);
  ++blocks_;
  return valid;
}

void Packer::ChooseTable() {
  steps_ = tolerance_ == 0 ? MostFrequentSteps(scan_.steps())
                           : RefineSteps(scan_.steps(), sample_.data(), sample_.size(),
                                         first_value_, tolerance_, encoder_);
  encoder_.Reset(steps_, first_value_, tolerance_);
}

void Packer::UseTable(const VupSteps& steps) {
  steps_ = steps;
  encoder_.Reset(steps_, first_value_, tolerance_);
}

VupHeaderBytes Packer::Header() const {
  return MakeVupHeader(steps_, first_value_, PackerMark(tolerance_));
}

}  // namespace vup
