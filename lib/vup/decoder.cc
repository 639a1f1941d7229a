#include "lib/vup/decoder.h"

#include <array>
#include <initializer_list>

#if defined(__x86_64__)
#include <immintrin.h>
#define VUP_X86_FORMS 1
#endif

#include "lib/vup/pair_patterns.h"

namespace {

#ifdef VUP_X86_FORMS

// The vector forms decode groups of 32 or 64 code bytes, one byte per lane:
//  - Whether an escape waits before each byte is a carry chain: after a byte
//    one waits exactly when its high nibble is an escape code and either one
//    waited before it (its low nibble was that escape's data) or its low
//    nibble is a delta code. With P the bytes whose high nibble is an escape
//    code and G those of them whose low nibble is a delta code (one bit per
//    byte), that is the carry rule of an adder: the carries into every bit
//    of P + G + (an escape waiting before the group) are the sum XOR P XOR G,
//    and the carry out of the top bit is what waits after the group.
//  - Each byte's outputs are then steps (value & keep) + add as in the
//    table, taken from the byte, the nibble before it and the steps; the
//    running value before every byte comes from a scan that composes the
//    steps of the bytes before it in doubling rounds (5 for 32 lanes, 6
//    for 64).
//  - Both outputs of every byte are interleaved, the bytes without a second
//    output squeezed out (vpcompressb, or vpshufb by a pattern per 8 bytes)
//    and the rest stored.

// The AVX2 form stores the outputs of 8 code bytes 16 bytes at a time: it
// writes up to 8 bytes behind them, inside 2 * (the code bytes decoded).
constexpr std::size_t kAvx2Group = 32;  // of the AVX2 form

#define VUP_AVX2 __attribute__((target("avx2,popcnt")))

bool RunsAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
}

// Lane i takes lane i - kShift across the whole register; lanes below kShift
// take 0.
template <int kShift>
VUP_AVX2 __m256i ShiftUp(__m256i v) {
  const __m256i lower_half_up = _mm256_permute2x128_si256(v, v, 0x08);
  if constexpr (kShift == 16) {
    return lower_half_up;
  } else {
    return _mm256_alignr_epi8(v, lower_half_up, 16 - kShift);
  }
}

// One round of the scan: every lane composes the steps of the lane kShift
// before it (none below kShift) with its own.
template <int kShift>
VUP_AVX2 void ComposeRound(__m256i& keep, __m256i& add) {
  const __m256i all = _mm256_set1_epi8(-1);
  const __m256i keep_before = _mm256_xor_si256(ShiftUp<kShift>(_mm256_xor_si256(keep, all)), all);
  add = _mm256_add_epi8(_mm256_and_si256(ShiftUp<kShift>(add), keep), add);
  keep = _mm256_and_si256(keep_before, keep);
}

// Bit i of `mask` as byte i: 0xFF or 0.
VUP_AVX2 __m256i ExpandMask(std::uint32_t mask) {
  const __m256i byte_of_lane = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2,
                                                2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
  const __m256i bit_of_lane = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201));
  const __m256i bytes =
      _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(mask)), byte_of_lane);
  return _mm256_cmpeq_epi8(_mm256_and_si256(bytes, bit_of_lane), bit_of_lane);
}

// Packs the outputs of 8 code bytes (`slots` holds first and second output
// of each in turn; bit j of `seconds` for a second output of byte j) and
// returns how many there are.
VUP_AVX2 std::size_t StorePackedEight(std::uint8_t* out, unsigned seconds, __m128i slots) {
  const __m128i pattern =
      _mm_load_si128(reinterpret_cast<const __m128i*>(kPairPatterns.pattern[seconds].data()));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(slots, pattern));
  return 8 + static_cast<std::size_t>(_mm_popcnt_u32(seconds));
}

VUP_AVX2 std::size_t DecodeGroupsAvx2(const std::uint8_t (&steps)[kCodeCount],
                                      const std::uint8_t* codes, std::size_t groups,
                                      std::uint8_t* out, std::uint8_t& value, std::uint8_t& state) {
  std::uint8_t* const start = out;
  const __m256i step_of =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(steps)));
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  for (std::size_t g = 0; g < groups; ++g, codes += kAvx2Group) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(codes));
    const __m256i lo = _mm256_and_si256(x, nibble);
    const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble);
    const __m256i hi_escape_lanes = _mm256_cmpgt_epi8(_mm256_set1_epi8(kFirstDeltaCode), hi);
    const __m256i lo_delta_lanes = _mm256_cmpgt_epi8(lo, _mm256_set1_epi8(kFirstDeltaCode - 1));
    const auto hi_escape = static_cast<std::uint32_t>(_mm256_movemask_epi8(hi_escape_lanes));
    const auto lo_delta = static_cast<std::uint32_t>(_mm256_movemask_epi8(lo_delta_lanes));
    const std::uint32_t generate = hi_escape & lo_delta;
    const std::uint64_t sum = std::uint64_t{hi_escape} + generate + (state != 0);
    const __m256i waiting = ExpandMask(static_cast<std::uint32_t>(sum) ^ hi_escape ^ generate);

    // As in the AVX-512 form; lane 0's code before is the one carried in.
    const __m256i carried_code = _mm256_set_epi64x(0, 0, 0, state == 0 ? 0 : state - 1);
    const __m256i code_before = _mm256_or_si256(ShiftUp<1>(hi), carried_code);
    const __m256i data_value = _mm256_or_si256(_mm256_slli_epi16(code_before, 4), lo);
    const __m256i own_value = _mm256_or_si256(_mm256_slli_epi16(lo, 4), hi);
    const __m256i keep_first = _mm256_andnot_si256(waiting, lo_delta_lanes);
    const __m256i add_first = _mm256_blendv_epi8(
        _mm256_blendv_epi8(own_value, _mm256_shuffle_epi8(step_of, lo), keep_first), data_value,
        waiting);
    const __m256i second =
        _mm256_andnot_si256(hi_escape_lanes, _mm256_or_si256(waiting, lo_delta_lanes));
    __m256i keep = keep_first;
    __m256i add =
        _mm256_add_epi8(add_first, _mm256_and_si256(second, _mm256_shuffle_epi8(step_of, hi)));
    ComposeRound<1>(keep, add);
    ComposeRound<2>(keep, add);
    ComposeRound<4>(keep, add);
    ComposeRound<8>(keep, add);
    ComposeRound<16>(keep, add);

    const __m256i carried_value = _mm256_set_epi64x(0, 0, 0, value);
    const __m256i after =
        _mm256_add_epi8(_mm256_and_si256(_mm256_set1_epi8(static_cast<char>(value)), keep), add);
    const __m256i before = _mm256_or_si256(ShiftUp<1>(after), carried_value);
    const __m256i first = _mm256_add_epi8(_mm256_and_si256(before, keep_first), add_first);

    const __m256i level_mask = _mm256_set1_epi8(kLevelMask);
    const __m256i one = _mm256_set1_epi8(1);
    const __m256i first_level = _mm256_add_epi8(_mm256_and_si256(first, level_mask), one);
    const __m256i last_level = _mm256_add_epi8(_mm256_and_si256(after, level_mask), one);
    // vpunpck interleaves within each 128-bit half: bytes 0-7 and 16-23,
    // then bytes 8-15 and 24-31.
    const __m256i pairs_a = _mm256_unpacklo_epi8(first_level, last_level);
    const __m256i pairs_b = _mm256_unpackhi_epi8(first_level, last_level);
    const auto seconds = static_cast<std::uint32_t>(_mm256_movemask_epi8(second));
    out += StorePackedEight(out, seconds & 0xFF, _mm256_castsi256_si128(pairs_a));
    out += StorePackedEight(out, seconds >> 8 & 0xFF, _mm256_castsi256_si128(pairs_b));
    out += StorePackedEight(out, seconds >> 16 & 0xFF, _mm256_extracti128_si256(pairs_a, 1));
    out += StorePackedEight(out, seconds >> 24, _mm256_extracti128_si256(pairs_b, 1));

    value = static_cast<std::uint8_t>(_mm256_extract_epi8(after, kAvx2Group - 1));
    state = static_cast<std::uint8_t>((sum >> 32) != 0 ? 1 + (codes[kAvx2Group - 1] >> 4) : 0);
  }
  return static_cast<std::size_t>(out - start);
}

constexpr std::size_t kGroup = 64;  // of the AVX-512 form

#define VUP_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi2,popcnt")))

bool RunsAvx512Vbmi2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
         __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
}

// Lane numbers, and the interleaving of one half of the group's bytes: slot
// 2j takes the first output of byte j of that half, slot 2j + 1 its second
// (for vpermt2b, indices from 64 on name the second outputs).
constexpr std::array<std::uint8_t, kGroup> Lanes(int half, bool interleave) {
  std::array<std::uint8_t, kGroup> lanes{};
  for (std::size_t i = 0; i < kGroup; ++i)
    lanes[i] = static_cast<std::uint8_t>(interleave ? half * 32 + (i >> 1) + (i & 1) * kGroup : i);
  return lanes;
}
alignas(64) constexpr std::array<std::uint8_t, kGroup> kLaneNumbers = Lanes(0, false);
alignas(64) constexpr std::array<std::uint8_t, kGroup> kInterleaveLower = Lanes(0, true);
alignas(64) constexpr std::array<std::uint8_t, kGroup> kInterleaveUpper = Lanes(1, true);
constexpr std::uint64_t kEvenSlots = 0x5555555555555555;

VUP_AVX512 __m512i Load(const std::array<std::uint8_t, kGroup>& bytes) {
  return _mm512_load_si512(bytes.data());
}

VUP_AVX512 __m512i Bytes(int value) { return _mm512_set1_epi8(static_cast<char>(value)); }

// Stores the slots of `slots` that `valid` marks, packed, and returns how
// many; the store touches no byte beyond them.
VUP_AVX512 std::size_t StorePacked(std::uint8_t* out, std::uint64_t valid, __m512i slots) {
  const auto count = static_cast<std::size_t>(_mm_popcnt_u64(valid));
  _mm512_mask_storeu_epi8(out, _cvtu64_mask64(_bzhi_u64(~std::uint64_t{0}, count)),
                          _mm512_maskz_compress_epi8(_cvtu64_mask64(valid), slots));
  return count;
}

// `state` is as in VupDecoder: 0, or 1 + the escape code waiting.
VUP_AVX512 std::size_t DecodeGroupsAvx512(const std::uint8_t (&steps)[kCodeCount],
                                          const std::uint8_t* codes, std::size_t groups,
                                          std::uint8_t* out, std::uint8_t& value,
                                          std::uint8_t& state) {
  std::uint8_t* const start = out;
  // The steps in every 128-bit lane, for vpshufb by nibble.
  alignas(64) std::uint8_t step_lanes[kGroup];
  for (std::size_t i = 0; i < kGroup; ++i) step_lanes[i] = steps[i % kCodeCount];
  const __m512i step_of = _mm512_load_si512(step_lanes);
  const __m512i lanes = Load(kLaneNumbers);
  const __m512i lane_before = _mm512_sub_epi8(lanes, Bytes(1));
  const __m512i all = Bytes(0xFF);
  const __m512i nibble = Bytes(0x0F);
  for (std::size_t g = 0; g < groups; ++g, codes += kGroup) {
    const __m512i x = _mm512_loadu_si512(codes);
    const __m512i lo = _mm512_and_si512(x, nibble);
    const __m512i hi = _mm512_and_si512(_mm512_srli_epi16(x, 4), nibble);
    const std::uint64_t hi_escape =
        _cvtmask64_u64(_mm512_cmplt_epu8_mask(x, Bytes(16 * kFirstDeltaCode)));
    const std::uint64_t lo_delta =
        _cvtmask64_u64(_mm512_cmpge_epu8_mask(lo, Bytes(kFirstDeltaCode)));
    const std::uint64_t generate = hi_escape & lo_delta;
    const unsigned __int128 sum =
        static_cast<unsigned __int128>(hi_escape) + generate + (state != 0);
    const std::uint64_t waiting = static_cast<std::uint64_t>(sum) ^ hi_escape ^ generate;

    // The first output: an escape's data after the escape code in the byte
    // before (lane 0: the one carried in), a delta, or an escape code whose
    // data is the byte's own high nibble. (Nibbles shifted by 4 in 16-bit
    // lanes stay in their bytes.)
    const __m512i code_before = _mm512_mask_permutexvar_epi8(
        Bytes(state == 0 ? 0 : state - 1), _cvtu64_mask64(~std::uint64_t{1}), lane_before, hi);
    const __m512i data_value = _mm512_or_si512(_mm512_slli_epi16(code_before, 4), lo);
    const __m512i own_value = _mm512_or_si512(_mm512_slli_epi16(lo, 4), hi);
    const std::uint64_t lo_is_delta = lo_delta & ~waiting;
    const __m512i keep_first = _mm512_movm_epi8(_cvtu64_mask64(lo_is_delta));
    const __m512i add_first =
        _mm512_mask_blend_epi8(_cvtu64_mask64(waiting),
                               _mm512_mask_blend_epi8(_cvtu64_mask64(lo_is_delta), own_value,
                                                      _mm512_shuffle_epi8(step_of, lo)),
                               data_value);
    // A second output where the high nibble is a code, not an escape's data,
    // and that code is a delta.
    const std::uint64_t second = (waiting | lo_delta) & ~hi_escape;
    __m512i keep = keep_first;
    __m512i add = _mm512_mask_add_epi8(add_first, _cvtu64_mask64(second), add_first,
                                       _mm512_shuffle_epi8(step_of, hi));

    // Inclusive scan: lane i composes the steps of bytes 0 to i.
    for (int shift = 1; shift < static_cast<int>(kGroup); shift *= 2) {
      const __mmask64 from = _cvtu64_mask64(~std::uint64_t{0} << shift);
      const __m512i source = _mm512_sub_epi8(lanes, Bytes(shift));
      const __m512i keep_before = _mm512_mask_permutexvar_epi8(all, from, source, keep);
      const __m512i add_before = _mm512_maskz_permutexvar_epi8(from, source, add);
      add = _mm512_add_epi8(_mm512_and_si512(add_before, keep), add);
      keep = _mm512_and_si512(keep_before, keep);
    }
    const __m512i carried = Bytes(value);
    const __m512i after = _mm512_add_epi8(_mm512_and_si512(carried, keep), add);
    const __m512i before = _mm512_mask_permutexvar_epi8(carried, _cvtu64_mask64(~std::uint64_t{1}),
                                                        lane_before, after);
    const __m512i first = _mm512_add_epi8(_mm512_and_si512(before, keep_first), add_first);

    const __m512i level_mask = Bytes(kLevelMask);
    const __m512i first_level = _mm512_add_epi8(_mm512_and_si512(first, level_mask), Bytes(1));
    const __m512i last_level = _mm512_add_epi8(_mm512_and_si512(after, level_mask), Bytes(1));
    const __m512i lower = _mm512_permutex2var_epi8(first_level, Load(kInterleaveLower), last_level);
    const __m512i upper = _mm512_permutex2var_epi8(first_level, Load(kInterleaveUpper), last_level);
    out += StorePacked(out, _pdep_u64(second, ~kEvenSlots) | kEvenSlots, lower);
    out += StorePacked(out, _pdep_u64(second >> 32, ~kEvenSlots) | kEvenSlots, upper);

    alignas(64) std::uint8_t values_after[kGroup];
    _mm512_store_si512(values_after, after);
    value = values_after[kGroup - 1];
    state = static_cast<std::uint8_t>(
        static_cast<std::uint64_t>(sum >> 64) != 0 ? 1 + (codes[kGroup - 1] >> 4) : 0);
  }
  return static_cast<std::size_t>(out - start);
}

#endif  // VUP_X86_FORMS

}  // namespace

VupDecoder::VupDecoder(const std::uint8_t (&delta_table)[kDeltaTableSize], std::uint8_t first_value)
    : running_value_(first_value) {
  for (std::size_t code = 0; code < kFirstDeltaCode; ++code) steps_[code] = 0;
  for (std::size_t k = 0; k < kDeltaTableSize; ++k) steps_[k + kFirstDeltaCode] = delta_table[k];
  BuildByteSteps();
}

// Runs the nibble rules on every byte in every state, with the running value
// kept symbolic as (value & keep) + add: a delta adds its step to `add`, an
// escape's data sets keep 0 and add to the value it gives.
void VupDecoder::BuildByteSteps() {
  for (std::uint8_t state = 0; state < kStates; ++state) {
    for (int byte = 0; byte < 256; ++byte) {
      ByteStep& step = byte_steps_[state * 256 + byte];
      std::uint8_t keep = 0xFF, add = 0, pending = state;
      step = ByteStep{};
      for (const int nibble : {byte & 0x0F, byte >> 4}) {
        if (pending != kNoEscape) {
          keep = 0;
          add = static_cast<std::uint8_t>((pending - 1) * 16 + nibble);
          pending = kNoEscape;
        } else if (nibble >= kFirstDeltaCode) {
          add = static_cast<std::uint8_t>(add + steps_[nibble]);
        } else {
          pending = static_cast<std::uint8_t>(1 + nibble);
          continue;
        }
        if (step.outputs++ == 0) {
          step.keep_first = keep;
          step.add_first = add;
        }
      }
      step.keep_last = keep;
      step.add_last = add;
      step.next_row = byte_steps_ + pending * 256;
    }
  }
}

// Both possible outputs of a byte are stored and the output pointer moves by
// the byte's count, so nothing branches on the codes; the second store of a
// one-output byte is overwritten by the next byte or lies past the result.
// A byte's outputs start at most at 2 * its index, so that store stays inside
// the caller's 2 * length bytes.
std::size_t VupDecoder::DecodeSamplesByTable(const std::uint8_t* codes, std::size_t length,
                                             std::uint8_t* out) {
  std::uint8_t* const start = out;
  std::uint8_t value = running_value_;
  const ByteStep* row = byte_steps_ + state_ * 256;
  for (std::size_t i = 0; i < length; ++i) {
    const ByteStep& step = row[codes[i]];
    const auto first = static_cast<std::uint8_t>((value & step.keep_first) + step.add_first);
    value = static_cast<std::uint8_t>((value & step.keep_last) + step.add_last);
    out[0] = static_cast<std::uint8_t>((first & kLevelMask) + 1);
    out[1] = static_cast<std::uint8_t>((value & kLevelMask) + 1);
    out += step.outputs;
    row = step.next_row;
  }
  running_value_ = value;
  state_ = static_cast<std::uint8_t>((row - byte_steps_) / 256);
  return static_cast<std::size_t>(out - start);
}

std::size_t VupDecoder::DecodeSamplesByNibble(const std::uint8_t* codes, std::size_t length,
                                              std::uint8_t* out) {
  std::uint8_t* const start = out;
  for (std::size_t i = 0; i < 2 * length; ++i) {
    const std::uint8_t byte = codes[i >> 1];
    const std::uint8_t nibble = (i & 1) ? byte >> 4 : byte & 0x0F;
    if (state_ != kNoEscape) {
      running_value_ = static_cast<std::uint8_t>((state_ - 1) * 16 + nibble);
      *out++ = static_cast<std::uint8_t>(running_value_ + 1);
      state_ = kNoEscape;
    } else if (nibble >= kFirstDeltaCode) {
      running_value_ = static_cast<std::uint8_t>(running_value_ + steps_[nibble]);
      *out++ = static_cast<std::uint8_t>((running_value_ & kLevelMask) + 1);
    } else {
      state_ = static_cast<std::uint8_t>(1 + nibble);
    }
  }
  return static_cast<std::size_t>(out - start);
}

#ifdef VUP_X86_FORMS
namespace {

constexpr VupDecoder::VectorForm kVectorForms[] = {
    {"avx2", RunsAvx2, kAvx2Group, DecodeGroupsAvx2},
    {"avx512vbmi2", RunsAvx512Vbmi2, kGroup, DecodeGroupsAvx512},
};

}  // namespace
#endif

std::span<const VupDecoder::VectorForm> VupDecoder::VectorForms() {
#ifdef VUP_X86_FORMS
  return kVectorForms;
#else
  return {};
#endif
}

const VupDecoder::VectorForm* VupDecoder::ChosenVectorForm() {
  static const VectorForm* const chosen = [] {
    const VectorForm* widest = nullptr;
    for (const VectorForm& form : VectorForms())
      if (form.runs_here()) widest = &form;
    return widest;
  }();
  return chosen;
}

std::size_t VupDecoder::DecodeSamplesWith(const VectorForm& form, const std::uint8_t* codes,
                                          std::size_t length, std::uint8_t* out) {
  const std::size_t groups = length / form.group;
  const std::size_t written =
      form.decode_groups(steps_, codes, groups, out, running_value_, state_);
  const std::size_t done = groups * form.group;
  return written + DecodeSamplesByTable(codes + done, length - done, out + written);
}

std::size_t VupDecoder::DecodeSamples(const std::uint8_t* codes, std::size_t length,
                                      std::uint8_t* out) {
  const VectorForm* form = ChosenVectorForm();
  return form != nullptr ? DecodeSamplesWith(*form, codes, length, out)
                         : DecodeSamplesByTable(codes, length, out);
}
