// SPDX-License-Identifier: MIT
// The search's AVX2 path: eight values' words to a vector.
#include "programs/vup/search_paths.h"

#ifdef DISPATCH_X86_PATHS

#include <algorithm>

namespace vup::search {

namespace {

constexpr unsigned kLanes = 8;

// The step's least word with its cost made relative to the least nibbles
// and the least error, the error part held at the cap.
inline std::uint32_t BestWord(std::uint32_t word, std::uint32_t nibbles, std::uint32_t error) {
  return (((word >> kValueBits & ~kErrorMask) - nibbles) |
          std::min((word >> kValueBits & kErrorMask) - error, kErrorCap))
             << kValueBits |
         (word & kWordValueMask);
}

PACKER_SEARCH_AVX2 inline std::uint32_t LeastOf(__m256i v) {
  __m128i m = _mm_min_epu32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  m = _mm_min_epu32(m, _mm_shuffle_epi32(m, 0x4E));
  m = _mm_min_epu32(m, _mm_shuffle_epi32(m, 0xB1));
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(m));
}

// `kRegisters` vectors of eight values cover the live values of a sample,
// 2 * tolerance + 1 at most: the candidates of the values low to low + 8 R - 1
// for one table step are R unaligned reads of the words buffer, and lanes
// past `high` are masked. The predecessors go out as the low byte of each
// lane, eight to a store. For the tolerances above 3: measured, the moves of
// several registers cost more than the reads.
template <unsigned kRegisters>
PACKER_SEARCH_AVX2 std::uint64_t SearchThroughMemory(State& state, const std::uint8_t* steps,
                                                     std::uint8_t tolerance,
                                                     const std::uint8_t* targets, std::size_t count,
                                                     Row* rows) {
  std::uint32_t* const words = state.words;
  const __m256i dead = _mm256_set1_epi32(static_cast<int>(kDeadWord));
  const __m256i delta = _mm256_set1_epi32(static_cast<int>(kDeltaWord));
  const __m256i nibble_bits = _mm256_set1_epi32(static_cast<int>(~kErrorMask));
  const __m256i error_bits = _mm256_set1_epi32(static_cast<int>(kErrorMask));
  const __m256i cap = _mm256_set1_epi32(static_cast<int>(kErrorCap));
  const __m256i value_bits = _mm256_set1_epi32(static_cast<int>(kWordValueMask));
  // Byte 0 of each lane to bytes 0 to 3 of its half, then the two halves' first
  // words side by side.
  const __m256i low_bytes =
      _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8, 12, -1,
                       -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i halves = _mm256_setr_epi32(0, 4, 1, 1, 1, 1, 1, 1);
  __m256i lane[kRegisters];
  for (unsigned r = 0; r < kRegisters; ++r)
    lane[r] = _mm256_add_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                               _mm256_set1_epi32(static_cast<int>(kLanes * r)));
  unsigned live_low = state.live_low, live_high = state.live_high;
  std::uint32_t best = state.best;
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const __m256i escape = _mm256_set1_epi32(static_cast<int>(best + kEscapeWord));

    const int target = targets[i];
    const int low = std::max(0, target - tolerance);
    const int high = std::min<int>(kValueMask, target + tolerance);
    __m256i way[kRegisters];
    for (unsigned r = 0; r < kRegisters; ++r) way[r] = dead;
    for (std::size_t k = 0; k < kDeltaTableSize; ++k) {
      const std::uint32_t* from = words + ((low - steps[k]) & kValueMask);
      for (unsigned r = 0; r < kRegisters; ++r)
        way[r] = _mm256_min_epu32(
            way[r], _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + kLanes * r)));
    }
    const __m256i width = _mm256_set1_epi32(high - low);
    const __m256i offset = _mm256_set1_epi32(low - target);
    __m256i cost[kRegisters], outside[kRegisters];
    __m256i least_nibbles = _mm256_set1_epi32(-1), least_error = _mm256_set1_epi32(-1);
    __m256i least_word = _mm256_set1_epi32(-1);
    const __m256i first_value = _mm256_set1_epi32(low);
    for (unsigned r = 0; r < kRegisters; ++r) {
      way[r] = _mm256_min_epu32(_mm256_add_epi32(way[r], delta), escape);
      const __m256i miss = _mm256_add_epi32(lane[r], offset);
      cost[r] =
          _mm256_add_epi32(_mm256_srli_epi32(way[r], kValueBits), _mm256_mullo_epi32(miss, miss));
      outside[r] = _mm256_cmpgt_epi32(lane[r], width);
      least_nibbles = _mm256_min_epu32(
          least_nibbles, _mm256_or_si256(_mm256_and_si256(cost[r], nibble_bits), outside[r]));
      least_error = _mm256_min_epu32(
          least_error, _mm256_or_si256(_mm256_and_si256(cost[r], error_bits), outside[r]));
      least_word = _mm256_min_epu32(
          least_word, _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(cost[r], kValueBits),
                                                      _mm256_add_epi32(lane[r], first_value)),
                                      outside[r]));
      if (rows != nullptr) {
        const __m256i bytes = _mm256_permutevar8x32_epi32(
            _mm256_shuffle_epi8(_mm256_and_si256(way[r], value_bits), low_bytes), halves);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(rows[i] + low + kLanes * r),
                         _mm256_castsi256_si128(bytes));
      }
    }
    const std::uint32_t nibbles = LeastOf(least_nibbles);
    const __m256i lowest_nibbles = _mm256_set1_epi32(static_cast<int>(nibbles));
    const std::uint32_t error = LeastOf(least_error);
    const __m256i lowest_error = _mm256_set1_epi32(static_cast<int>(error));
    const std::uint32_t word = LeastOf(least_word);
    best = BestWord(word, nibbles, error);
    for (unsigned r = 0; r < kRegisters; ++r) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(words + live_low + kLanes * r), dead);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(words + live_low + kValues + kLanes * r),
                          dead);
    }
    for (unsigned r = 0; r < kRegisters; ++r) {
      const __m256i normalized = _mm256_or_si256(
          _mm256_sub_epi32(_mm256_and_si256(cost[r], nibble_bits), lowest_nibbles),
          _mm256_min_epu32(_mm256_sub_epi32(_mm256_and_si256(cost[r], error_bits), lowest_error),
                           cap));
      cost[r] = _mm256_blendv_epi8(_mm256_or_si256(_mm256_slli_epi32(normalized, kValueBits),
                                                   _mm256_add_epi32(lane[r], first_value)),
                                   dead, outside[r]);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(words + low + kLanes * r), cost[r]);
    }
    // After the first copy: its masked lanes may reach into the second.
    for (unsigned r = 0; r < kRegisters; ++r)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(words + low + kValues + kLanes * r), cost[r]);
    live_low = static_cast<unsigned>(low);
    live_high = static_cast<unsigned>(high);
    total += nibbles / kNibbleCost;
  }
  state.best = best;
  state.live_low = static_cast<std::uint8_t>(live_low);
  state.live_high = static_cast<std::uint8_t>(live_high);
  return total;
}

// The move of a register of words by e values: lane i takes lane (e + i) % 8
// of the source, and is not a candidate (all bits set) unless (e + i) % 64 is
// below 8, that is, within the source register.
struct Shift {
  alignas(32) std::int32_t index[kLanes];
  alignas(32) std::int32_t outside[kLanes];
};
struct ShiftTable {
  Shift shift[kValues];
};
constexpr ShiftTable MakeShifts() {
  ShiftTable t{};
  for (unsigned e = 0; e < kValues; ++e)
    for (unsigned i = 0; i < kLanes; ++i) {
      t.shift[e].index[i] = static_cast<std::int32_t>((e + i) % kLanes);
      t.shift[e].outside[i] = (e + i) % kValues < kLanes ? 0 : -1;
    }
  return t;
}
constexpr ShiftTable kShifts = MakeShifts();

// The narrowest tolerances (up to 3: one register), with the words of the
// live values in registers
// from one sample to the next: register q holds the values from the last
// sample's low on, and the candidates of register r for a table step s are
// register q's lanes moved by (low - last low - s + 8 (r - q)) modulo 64, in
// one permute each. The words buffer is read at the start and written at the
// end of the run only.
template <unsigned kRegisters>
PACKER_SEARCH_AVX2 std::uint64_t SearchInRegisters(State& state, const std::uint8_t* steps,
                                                   std::uint8_t tolerance,
                                                   const std::uint8_t* targets, std::size_t count,
                                                   Row* rows) {
  std::uint32_t* const words = state.words;
  const __m256i dead = _mm256_set1_epi32(static_cast<int>(kDeadWord));
  const __m256i delta = _mm256_set1_epi32(static_cast<int>(kDeltaWord));
  const __m256i nibble_bits = _mm256_set1_epi32(static_cast<int>(~kErrorMask));
  const __m256i error_bits = _mm256_set1_epi32(static_cast<int>(kErrorMask));
  const __m256i cap = _mm256_set1_epi32(static_cast<int>(kErrorCap));
  const __m256i value_bits = _mm256_set1_epi32(static_cast<int>(kWordValueMask));
  const __m256i low_bytes =
      _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8, 12, -1,
                       -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i halves = _mm256_setr_epi32(0, 4, 1, 1, 1, 1, 1, 1);
  __m256i lane[kRegisters], live[kRegisters];
  unsigned live_low = state.live_low;
  const __m256i old_width = _mm256_set1_epi32(static_cast<int>(state.live_high - live_low));
  for (unsigned r = 0; r < kRegisters; ++r) {
    lane[r] = _mm256_add_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                               _mm256_set1_epi32(static_cast<int>(kLanes * r)));
    live[r] = _mm256_blendv_epi8(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + live_low + kLanes * r)), dead,
        _mm256_cmpgt_epi32(lane[r], old_width));
  }
  unsigned high = state.live_high;
  std::uint32_t best = state.best;
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const __m256i escape = _mm256_set1_epi32(static_cast<int>(best + kEscapeWord));

    const int target = targets[i];
    const int low = std::max(0, target - tolerance);
    high = static_cast<unsigned>(std::min<int>(kValueMask, target + tolerance));
    // Two minima side by side halve the chain of dependent steps.
    __m256i way[kRegisters], other[kRegisters];
    for (unsigned r = 0; r < kRegisters; ++r) way[r] = other[r] = dead;
    for (std::size_t k = 0; k < kDeltaTableSize; ++k) {
      const int base = low - static_cast<int>(live_low) - steps[k];
      __m256i* into = k % 2 == 0 ? way : other;
      for (unsigned r = 0; r < kRegisters; ++r)
        for (unsigned q = 0; q < kRegisters; ++q) {
          const Shift& shift =
              kShifts.shift[(base + static_cast<int>(kLanes * r) - static_cast<int>(kLanes * q)) &
                            kValueMask];
          const __m256i moved = _mm256_permutevar8x32_epi32(
              live[q], _mm256_load_si256(reinterpret_cast<const __m256i*>(shift.index)));
          into[r] = _mm256_min_epu32(
              into[r],
              _mm256_or_si256(moved,
                              _mm256_load_si256(reinterpret_cast<const __m256i*>(shift.outside))));
        }
    }
    for (unsigned r = 0; r < kRegisters; ++r) way[r] = _mm256_min_epu32(way[r], other[r]);
    const __m256i width = _mm256_set1_epi32(static_cast<int>(high) - low);
    const __m256i offset = _mm256_set1_epi32(low - target);
    __m256i cost[kRegisters], outside[kRegisters];
    __m256i least_nibbles = _mm256_set1_epi32(-1), least_error = _mm256_set1_epi32(-1);
    __m256i least_word = _mm256_set1_epi32(-1);
    const __m256i first_value = _mm256_set1_epi32(low);
    for (unsigned r = 0; r < kRegisters; ++r) {
      // No candidate at all reads as all bits set: no less than dead.
      way[r] = _mm256_min_epu32(_mm256_add_epi32(_mm256_min_epu32(way[r], dead), delta), escape);
      const __m256i miss = _mm256_add_epi32(lane[r], offset);
      cost[r] =
          _mm256_add_epi32(_mm256_srli_epi32(way[r], kValueBits), _mm256_mullo_epi32(miss, miss));
      outside[r] = _mm256_cmpgt_epi32(lane[r], width);
      least_nibbles = _mm256_min_epu32(
          least_nibbles, _mm256_or_si256(_mm256_and_si256(cost[r], nibble_bits), outside[r]));
      least_error = _mm256_min_epu32(
          least_error, _mm256_or_si256(_mm256_and_si256(cost[r], error_bits), outside[r]));
      least_word = _mm256_min_epu32(
          least_word, _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(cost[r], kValueBits),
                                                      _mm256_add_epi32(lane[r], first_value)),
                                      outside[r]));
      if (rows != nullptr) {
        const __m256i bytes = _mm256_permutevar8x32_epi32(
            _mm256_shuffle_epi8(_mm256_and_si256(way[r], value_bits), low_bytes), halves);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(rows[i] + low + kLanes * r),
                         _mm256_castsi256_si128(bytes));
      }
    }
    const std::uint32_t nibbles = LeastOf(least_nibbles);
    const __m256i lowest_nibbles = _mm256_set1_epi32(static_cast<int>(nibbles));
    const std::uint32_t error = LeastOf(least_error);
    const __m256i lowest_error = _mm256_set1_epi32(static_cast<int>(error));
    const std::uint32_t word = LeastOf(least_word);
    best = BestWord(word, nibbles, error);
    for (unsigned r = 0; r < kRegisters; ++r) {
      const __m256i normalized = _mm256_or_si256(
          _mm256_sub_epi32(_mm256_and_si256(cost[r], nibble_bits), lowest_nibbles),
          _mm256_min_epu32(_mm256_sub_epi32(_mm256_and_si256(cost[r], error_bits), lowest_error),
                           cap));
      live[r] = _mm256_blendv_epi8(_mm256_or_si256(_mm256_slli_epi32(normalized, kValueBits),
                                                   _mm256_add_epi32(lane[r], first_value)),
                                   dead, outside[r]);
    }
    live_low = static_cast<unsigned>(low);
    total += nibbles / kNibbleCost;
  }
  // Back to the buffer: every value dead, then the live ones and their copies.
  for (unsigned r = 0; r < 2 * kValues / kLanes; ++r)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(words + kLanes * r), dead);
  for (unsigned r = 0; r < kRegisters; ++r)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(words + live_low + kLanes * r), live[r]);
  for (unsigned r = 0; r < kRegisters; ++r)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(words + live_low + kValues + kLanes * r),
                        live[r]);
  state.best = best;
  state.live_low = static_cast<std::uint8_t>(live_low);
  state.live_high = static_cast<std::uint8_t>(high);
  return total;
}

}  // namespace

PACKER_SEARCH_AVX2 std::uint64_t SearchAvx2(State& state, const std::uint8_t* steps,
                                            std::uint8_t tolerance, const std::uint8_t* targets,
                                            std::size_t count, Row* rows) {
  const unsigned live = std::min(2u * tolerance + 1, kValues);
  switch ((live + kLanes - 1) / kLanes) {
    case 1:
      return SearchInRegisters<1>(state, steps, tolerance, targets, count, rows);
    case 2:
      return SearchThroughMemory<2>(state, steps, tolerance, targets, count, rows);
    case 3:
      return SearchThroughMemory<3>(state, steps, tolerance, targets, count, rows);
    case 4:
      return SearchThroughMemory<4>(state, steps, tolerance, targets, count, rows);
    default:
      return SearchThroughMemory<8>(state, steps, tolerance, targets, count, rows);
  }
}

}  // namespace vup::search

#endif  // DISPATCH_X86_PATHS
