// SPDX-License-Identifier: MIT
// The VUP decoder's AVX2 path: 32 code bytes per step (see decoder_paths.h).
#include "lib/vup/decoder_paths.h"

#ifdef DISPATCH_X86_PATHS

#include "lib/vup/pair_patterns.h"

namespace {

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

}  // namespace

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

    // As in the AVX-512 path; lane 0's code before is the one carried in.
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

#endif  // DISPATCH_X86_PATHS
