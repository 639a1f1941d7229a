// SPDX-License-Identifier: MIT
// The VUP decoder's AVX-512 path (F, BW, VBMI, VBMI2 and BMI2): 64 code
// bytes per step (see decoder_paths.h).
#include "lib/vup/decoder_paths.h"

#ifdef DISPATCH_X86_PATHS

#include <array>

namespace {

constexpr std::size_t kGroup = kAvx512Group;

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

}  // namespace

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
    // The 65-bit sum as its low 64 bits and the carry out of them.
    const std::uint64_t partial = hi_escape + generate;
    const std::uint64_t sum = partial + (state != 0);
    const bool carry_out = partial < hi_escape || sum < partial;
    const std::uint64_t waiting = sum ^ hi_escape ^ generate;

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
    state = static_cast<std::uint8_t>(carry_out ? 1 + (codes[kGroup - 1] >> 4) : 0);
  }
  return static_cast<std::size_t>(out - start);
}

#endif  // DISPATCH_X86_PATHS
