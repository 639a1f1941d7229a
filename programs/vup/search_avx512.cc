// SPDX-License-Identifier: MIT
// The search's AVX-512 path: the live values of up to 31 in registers from
// one sample to the next, eight values' words to a vector up to tolerance 3
// and sixteen above; wider tolerances take the AVX2 path.

// GCC 12's AVX-512 header gives the unmasked 32-bit forms an uninitialized
// vector as their unused pass-through source, which its own flow analysis
// then reports where they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "programs/vup/search_paths.h"

#ifdef DISPATCH_X86_PATHS

#include <algorithm>

namespace vup::search {

namespace {

constexpr unsigned kLanes = 16;
constexpr unsigned kMostRegisters = 2;
constexpr unsigned kHalfLanes = 8;

// The move of the live registers by e values: lane i of a register takes
// lane (e + i) % 64 of the live values where that lies within them, and
// otherwise a dead word. With one live register that is `alone`: lane 16,
// the first of a second source that holds dead words. With two it is
// `paired`: lane 31, the last of the second register, which no tolerance that
// takes two registers (2 N + 1 values live, at most 31) ever makes live.
struct MoveTable {
  alignas(64) std::int32_t alone[kValues][kLanes];
  alignas(64) std::int32_t paired[kValues][kLanes];
};
constexpr MoveTable MakeMoves() {
  MoveTable t{};
  constexpr unsigned kPairLanes = kMostRegisters * kLanes;
  for (unsigned e = 0; e < kValues; ++e) {
    for (unsigned i = 0; i < kLanes; ++i) {
      const unsigned from = (e + i) % kValues;
      t.alone[e][i] = static_cast<std::int32_t>(from < kLanes ? from : kLanes);
      t.paired[e][i] = static_cast<std::int32_t>(from < kPairLanes ? from : kPairLanes - 1);
    }
  }
  return t;
}
constexpr MoveTable kMoves = MakeMoves();

// The moves of one register of eight values by e and by e + 64, so that a
// move is found as (64 - step) + (low - last low) % 64 without a wrap: lane
// i takes lane (e + i) % 64 where that is below 8, and otherwise lane 8, the
// first of a second source that holds dead words.
struct HalfMoveTable {
  alignas(32) std::int32_t index[2 * kValues][kHalfLanes];
};
constexpr HalfMoveTable MakeHalfMoves() {
  HalfMoveTable t{};
  for (unsigned e = 0; e < 2 * kValues; ++e)
    for (unsigned i = 0; i < kHalfLanes; ++i) {
      const unsigned from = (e + i) % kValues;
      t.index[e][i] = static_cast<std::int32_t>(from < kHalfLanes ? from : kHalfLanes);
    }
  return t;
}
constexpr HalfMoveTable kHalfMoves = MakeHalfMoves();

// Every lane receives the least of the lanes.
PACKER_SEARCH_AVX512 inline __m512i Least(__m512i v) {
  v = _mm512_min_epu32(v, _mm512_shuffle_i32x4(v, v, 0x4E));
  v = _mm512_min_epu32(v, _mm512_shuffle_i32x4(v, v, 0xB1));
  v = _mm512_min_epu32(v, _mm512_shuffle_epi32(v, _MM_PERM_BADC));
  return _mm512_min_epu32(v, _mm512_shuffle_epi32(v, _MM_PERM_CDAB));
}

// `into` lowered by the candidates that the live registers moved by `by`
// (modulo 64) give.
template <unsigned kRegisters>
PACKER_SEARCH_AVX512 inline __m512i Take(__m512i into, const __m512i* live, __m512i dead,
                                         unsigned by) {
  const unsigned e = by & kValueMask;
  if constexpr (kRegisters == 1)
    return _mm512_min_epu32(
        into, _mm512_permutex2var_epi32(live[0], _mm512_load_si512(kMoves.alone[e]), dead));
  return _mm512_min_epu32(
      into, _mm512_permutex2var_epi32(live[0], _mm512_load_si512(kMoves.paired[e]), live[1]));
}

// `kRegisters` vectors cover the live values of a sample. The candidates of
// register r for a table step s are the live registers moved by (low - last
// low - s + 16 r) modulo 64, one permute each. The least costs stay in vectors, so
// that no sample waits on a move to a general register and back. The words
// buffer is read at the start and written at the end of the run only.
template <unsigned kRegisters>
PACKER_SEARCH_AVX512 std::uint64_t SearchInRegisters(State& state, const std::uint8_t* steps,
                                                     std::uint8_t tolerance,
                                                     const std::uint8_t* targets, std::size_t count,
                                                     Row* rows) {
  static_assert(kRegisters <= kMostRegisters);
  std::uint32_t* const words = state.words;
  const __m512i dead = _mm512_set1_epi32(static_cast<int>(kDeadWord));
  const __m512i delta = _mm512_set1_epi32(static_cast<int>(kDeltaWord));
  const __m512i escape_cost = _mm512_set1_epi32(static_cast<int>(kEscapeWord));
  const __m512i nibble_bits = _mm512_set1_epi32(static_cast<int>(~kErrorMask));
  const __m512i error_bits = _mm512_set1_epi32(static_cast<int>(kErrorMask));
  const __m512i cap = _mm512_set1_epi32(static_cast<int>(kErrorCap));
  const __m512i value_bits = _mm512_set1_epi32(static_cast<int>(kWordValueMask));
  const __m512i all_bits = _mm512_set1_epi32(-1);
  __m512i lane[kRegisters], live[kRegisters];
  unsigned live_low = state.live_low;
  const __m512i old_width = _mm512_set1_epi32(static_cast<int>(state.live_high - live_low));
  for (unsigned r = 0; r < kRegisters; ++r) {
    lane[r] =
        _mm512_add_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                         _mm512_set1_epi32(static_cast<int>(kLanes * r)));
    live[r] = _mm512_mask_mov_epi32(_mm512_loadu_si512(words + live_low + kLanes * r),
                                    _mm512_cmpgt_epu32_mask(lane[r], old_width), dead);
  }
  unsigned high = state.live_high;
  __m512i best = _mm512_set1_epi32(static_cast<int>(state.best));
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const __m512i escape = _mm512_add_epi32(best, escape_cost);
    const int target = targets[i];
    const int low = std::max(0, target - tolerance);
    high = static_cast<unsigned>(std::min<int>(kValueMask, target + tolerance));
    const unsigned moved_by = static_cast<unsigned>(low) - live_low;
    // Two minima side by side halve the chain of dependent steps.
    static_assert(kDeltaTableSize % 2 == 0);
    __m512i way[kRegisters], other[kRegisters];
    for (unsigned r = 0; r < kRegisters; ++r) {
      way[r] = other[r] = dead;
      for (std::size_t k = 0; k < kDeltaTableSize; k += 2) {
        way[r] = Take<kRegisters>(way[r], live, dead, moved_by - steps[k] + kLanes * r);
        other[r] = Take<kRegisters>(other[r], live, dead, moved_by - steps[k + 1] + kLanes * r);
      }
    }
    const __m512i width = _mm512_set1_epi32(static_cast<int>(high) - low);
    const __m512i offset = _mm512_set1_epi32(low - target);
    const __m512i first_value = _mm512_set1_epi32(low);
    __m512i cost[kRegisters];
    __mmask16 inside[kRegisters];
    __m512i least_nibbles = all_bits, least_error = all_bits, least_word = all_bits;
    for (unsigned r = 0; r < kRegisters; ++r) {
      way[r] =
          _mm512_min_epu32(_mm512_add_epi32(_mm512_min_epu32(way[r], other[r]), delta), escape);
      const __m512i miss = _mm512_add_epi32(lane[r], offset);
      cost[r] =
          _mm512_add_epi32(_mm512_srli_epi32(way[r], kValueBits), _mm512_mullo_epi32(miss, miss));
      inside[r] = _mm512_cmple_epu32_mask(lane[r], width);
      least_nibbles = _mm512_mask_min_epu32(least_nibbles, inside[r], least_nibbles,
                                            _mm512_and_si512(cost[r], nibble_bits));
      least_error = _mm512_mask_min_epu32(least_error, inside[r], least_error,
                                          _mm512_and_si512(cost[r], error_bits));
      least_word = _mm512_mask_min_epu32(least_word, inside[r], least_word,
                                         _mm512_or_si512(_mm512_slli_epi32(cost[r], kValueBits),
                                                         _mm512_add_epi32(lane[r], first_value)));
      if (rows != nullptr)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rows[i] + low + kLanes * r),
                         _mm512_cvtepi32_epi8(_mm512_and_si512(way[r], value_bits)));
    }
    const __m512i nibbles = Least(least_nibbles);
    const __m512i error = Least(least_error);
    const __m512i word = Least(least_word);
    const __m512i word_cost = _mm512_srli_epi32(word, kValueBits);
    best = _mm512_or_si512(
        _mm512_slli_epi32(
            _mm512_or_si512(
                _mm512_sub_epi32(_mm512_and_si512(word_cost, nibble_bits), nibbles),
                _mm512_min_epu32(_mm512_sub_epi32(_mm512_and_si512(word_cost, error_bits), error),
                                 cap)),
            kValueBits),
        _mm512_and_si512(word, value_bits));
    for (unsigned r = 0; r < kRegisters; ++r) {
      const __m512i normalized = _mm512_or_si512(
          _mm512_sub_epi32(_mm512_and_si512(cost[r], nibble_bits), nibbles),
          _mm512_min_epu32(_mm512_sub_epi32(_mm512_and_si512(cost[r], error_bits), error), cap));
      live[r] = _mm512_mask_mov_epi32(dead, inside[r],
                                      _mm512_or_si512(_mm512_slli_epi32(normalized, kValueBits),
                                                      _mm512_add_epi32(lane[r], first_value)));
    }
    live_low = static_cast<unsigned>(low);
    total += static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm512_castsi512_si128(nibbles))) /
             kNibbleCost;
  }
  // Back to the buffer: every value dead, then the live ones and their copies
  // (after the first copy: its dead lanes may reach into the second).
  for (unsigned r = 0; r < 2 * kValues / kLanes; ++r) _mm512_storeu_si512(words + kLanes * r, dead);
  for (unsigned r = 0; r < kRegisters; ++r)
    _mm512_storeu_si512(words + live_low + kLanes * r, live[r]);
  for (unsigned r = 0; r < kRegisters; ++r)
    _mm512_storeu_si512(words + live_low + kValues + kLanes * r, live[r]);
  state.best = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm512_castsi512_si128(best)));
  state.live_low = static_cast<std::uint8_t>(live_low);
  state.live_high = static_cast<std::uint8_t>(high);
  return total;
}

// Every one of lanes 0 to kSpan - 1 of eight receives the least of those
// lanes.
template <unsigned kSpan>
PACKER_SEARCH_AVX512 inline __m256i LeastInHalf(__m256i v) {
  if constexpr (kSpan > 4) v = _mm256_min_epu32(v, _mm256_shuffle_i32x4(v, v, 1));
  v = _mm256_min_epu32(v, _mm256_shuffle_epi32(v, 0x4E));
  return _mm256_min_epu32(v, _mm256_shuffle_epi32(v, 0xB1));
}

// The narrowest tolerances (up to 3): as SearchInRegisters with one
// register, in a register of eight values, which costs half as much where a
// processor splits the wide registers in two.
template <unsigned kSpan>
PACKER_SEARCH_AVX512 std::uint64_t SearchInHalf(State& state, const std::uint8_t* steps,
                                                std::uint8_t tolerance, const std::uint8_t* targets,
                                                std::size_t count, Row* rows) {
  std::uint32_t* const words = state.words;
  const __m256i dead = _mm256_set1_epi32(static_cast<int>(kDeadWord));
  const __m256i delta = _mm256_set1_epi32(static_cast<int>(kDeltaWord));
  const __m256i escape_cost = _mm256_set1_epi32(static_cast<int>(kEscapeWord));
  const __m256i nibble_bits = _mm256_set1_epi32(static_cast<int>(~kErrorMask));
  const __m256i error_bits = _mm256_set1_epi32(static_cast<int>(kErrorMask));
  const __m256i cap = _mm256_set1_epi32(static_cast<int>(kErrorCap));
  const __m256i value_bits = _mm256_set1_epi32(static_cast<int>(kWordValueMask));
  const __m256i all_bits = _mm256_set1_epi32(-1);
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  unsigned live_low = state.live_low;
  const __m256i old_width = _mm256_set1_epi32(static_cast<int>(state.live_high - live_low));
  __m256i live =
      _mm256_mask_mov_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + live_low)),
                            _mm256_cmpgt_epu32_mask(lane, old_width), dead);
  unsigned high = state.live_high;
  __m256i best = _mm256_set1_epi32(static_cast<int>(state.best));
  std::uint64_t total = 0;
  // 64 - step for each table step: from 1 to 64.
  unsigned up[kDeltaTableSize];
  for (std::size_t k = 0; k < kDeltaTableSize; ++k) up[k] = kValues - steps[k];
  for (std::size_t i = 0; i < count; ++i) {
    const __m256i escape = _mm256_add_epi32(best, escape_cost);
    const int target = targets[i];
    const int low = std::max(0, target - tolerance);
    high = static_cast<unsigned>(std::min<int>(kValueMask, target + tolerance));
    const auto* moves = &kHalfMoves.index[(static_cast<unsigned>(low) - live_low) & kValueMask];
    // Two minima side by side halve the chain of dependent steps.
    static_assert(kDeltaTableSize % 2 == 0);
    __m256i way = dead, other = dead;
    for (std::size_t k = 0; k < kDeltaTableSize; k += 2) {
      way = _mm256_min_epu32(
          way, _mm256_permutex2var_epi32(
                   live, _mm256_load_si256(reinterpret_cast<const __m256i*>(moves[up[k]])), dead));
      other = _mm256_min_epu32(
          other,
          _mm256_permutex2var_epi32(
              live, _mm256_load_si256(reinterpret_cast<const __m256i*>(moves[up[k + 1]])), dead));
    }
    const __m256i width = _mm256_set1_epi32(static_cast<int>(high) - low);
    const __m256i offset = _mm256_set1_epi32(low - target);
    const __m256i first_value = _mm256_set1_epi32(low);
    way = _mm256_min_epu32(_mm256_add_epi32(_mm256_min_epu32(way, other), delta), escape);
    const __m256i miss = _mm256_add_epi32(lane, offset);
    const __m256i cost =
        _mm256_add_epi32(_mm256_srli_epi32(way, kValueBits), _mm256_mullo_epi32(miss, miss));
    const __mmask8 inside = _mm256_cmple_epu32_mask(lane, width);
    const __m256i nibbles = LeastInHalf<kSpan>(
        _mm256_mask_mov_epi32(all_bits, inside, _mm256_and_si256(cost, nibble_bits)));
    const __m256i error = LeastInHalf<kSpan>(
        _mm256_mask_mov_epi32(all_bits, inside, _mm256_and_si256(cost, error_bits)));
    const __m256i word = LeastInHalf<kSpan>(_mm256_mask_mov_epi32(
        all_bits, inside,
        _mm256_or_si256(_mm256_slli_epi32(cost, kValueBits), _mm256_add_epi32(lane, first_value))));
    if (rows != nullptr)
      _mm_storel_epi64(reinterpret_cast<__m128i*>(rows[i] + low),
                       _mm256_cvtepi32_epi8(_mm256_and_si256(way, value_bits)));
    const __m256i word_cost = _mm256_srli_epi32(word, kValueBits);
    best = _mm256_or_si256(
        _mm256_slli_epi32(
            _mm256_or_si256(
                _mm256_sub_epi32(_mm256_and_si256(word_cost, nibble_bits), nibbles),
                _mm256_min_epu32(_mm256_sub_epi32(_mm256_and_si256(word_cost, error_bits), error),
                                 cap)),
            kValueBits),
        _mm256_and_si256(word, value_bits));
    const __m256i normalized = _mm256_or_si256(
        _mm256_sub_epi32(_mm256_and_si256(cost, nibble_bits), nibbles),
        _mm256_min_epu32(_mm256_sub_epi32(_mm256_and_si256(cost, error_bits), error), cap));
    live = _mm256_mask_mov_epi32(dead, inside,
                                 _mm256_or_si256(_mm256_slli_epi32(normalized, kValueBits),
                                                 _mm256_add_epi32(lane, first_value)));
    live_low = static_cast<unsigned>(low);
    total += static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm256_castsi256_si128(nibbles))) /
             kNibbleCost;
  }
  // Back to the buffer: every value dead, then the live ones and their copies
  // (after the first copy: its dead lanes may reach into the second).
  for (unsigned r = 0; r < 2 * kValues / kHalfLanes; ++r)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(words + kHalfLanes * r), dead);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(words + live_low), live);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(words + live_low + kValues), live);
  state.best = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm256_castsi256_si128(best)));
  state.live_low = static_cast<std::uint8_t>(live_low);
  state.live_high = static_cast<std::uint8_t>(high);
  return total;
}

}  // namespace

PACKER_SEARCH_AVX512 std::uint64_t SearchAvx512(State& state, const std::uint8_t* steps,
                                                std::uint8_t tolerance, const std::uint8_t* targets,
                                                std::size_t count, Row* rows) {
  const unsigned live = std::min(2u * tolerance + 1, kValues);
  if (live <= 4) return SearchInHalf<4>(state, steps, tolerance, targets, count, rows);
  if (live <= kHalfLanes)
    return SearchInHalf<kHalfLanes>(state, steps, tolerance, targets, count, rows);
  if (live <= kLanes) return SearchInRegisters<1>(state, steps, tolerance, targets, count, rows);
  if (live < kMostRegisters * kLanes)
    return SearchInRegisters<2>(state, steps, tolerance, targets, count, rows);
  return SearchAvx2(state, steps, tolerance, targets, count, rows);
}

}  // namespace vup::search

#endif  // DISPATCH_X86_PATHS
