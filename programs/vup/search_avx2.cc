// The search's AVX2 path: eight values' words to a vector.
#include "programs/vup/search_paths.h"

#ifdef DISPATCH_X86_PATHS

#include <algorithm>

namespace search {

namespace {

constexpr unsigned kLanes = 8;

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
// lane, eight to a store.
template <unsigned kRegisters>
PACKER_SEARCH_AVX2 std::uint64_t SearchRegisters(State& state, const std::uint8_t* steps, std::uint8_t tolerance,
                                                         const std::uint8_t* targets,
                                                         std::size_t count, Row* rows) {
  std::uint32_t* const words = state.words;
  const __m256i dead = _mm256_set1_epi32(static_cast<int>(kDeadWord));
  const __m256i delta = _mm256_set1_epi32(static_cast<int>(kDeltaWord));
  const __m256i nibble_bits = _mm256_set1_epi32(static_cast<int>(~kErrorMask));
  const __m256i error_bits = _mm256_set1_epi32(static_cast<int>(kErrorMask));
  const __m256i cap = _mm256_set1_epi32(static_cast<int>(kErrorCap));
  const __m256i value_bits = _mm256_set1_epi32(static_cast<int>(kWordValueMask));
  // Byte 0 of each lane to bytes 0 to 3 of its half, then the two halves' first
  // words side by side.
  const __m256i low_bytes = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                             -1, -1, 0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1,
                                             -1, -1, -1, -1);
  const __m256i halves = _mm256_setr_epi32(0, 4, 1, 1, 1, 1, 1, 1);
  __m256i lane[kRegisters];
  for (unsigned r = 0; r < kRegisters; ++r)
    lane[r] = _mm256_add_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                               _mm256_set1_epi32(static_cast<int>(kLanes * r)));
  unsigned live_low = state.live_low, live_high = state.live_high;
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // The cheapest live word, for the escape.
    const __m256i old_width = _mm256_set1_epi32(static_cast<int>(live_high - live_low));
    __m256i least = dead;
    for (unsigned r = 0; r < kRegisters; ++r) {
      const __m256i w =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + live_low + kLanes * r));
      least = _mm256_min_epu32(least, _mm256_or_si256(w, _mm256_cmpgt_epi32(lane[r], old_width)));
    }
    const __m256i escape = _mm256_set1_epi32(static_cast<int>(LeastOf(least) + kEscapeWord));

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
    for (unsigned r = 0; r < kRegisters; ++r) {
      way[r] = _mm256_min_epu32(_mm256_add_epi32(way[r], delta), escape);
      const __m256i miss = _mm256_add_epi32(lane[r], offset);
      cost[r] = _mm256_add_epi32(_mm256_srli_epi32(way[r], kValueBits), _mm256_mullo_epi32(miss, miss));
      outside[r] = _mm256_cmpgt_epi32(lane[r], width);
      least_nibbles = _mm256_min_epu32(
          least_nibbles, _mm256_or_si256(_mm256_and_si256(cost[r], nibble_bits), outside[r]));
      least_error = _mm256_min_epu32(
          least_error, _mm256_or_si256(_mm256_and_si256(cost[r], error_bits), outside[r]));
      if (rows != nullptr) {
        const __m256i bytes =
            _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(_mm256_and_si256(way[r], value_bits), low_bytes), halves);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(rows[i] + low + kLanes * r),
                         _mm256_castsi256_si128(bytes));
      }
    }
    const std::uint32_t nibbles = LeastOf(least_nibbles);
    const __m256i lowest_nibbles = _mm256_set1_epi32(static_cast<int>(nibbles));
    const __m256i lowest_error = _mm256_set1_epi32(static_cast<int>(LeastOf(least_error)));
    const __m256i first_value = _mm256_set1_epi32(low);
    for (unsigned r = 0; r < kRegisters; ++r) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(words + live_low + kLanes * r), dead);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(words + live_low + kValues + kLanes * r), dead);
    }
    for (unsigned r = 0; r < kRegisters; ++r) {
      const __m256i normalized = _mm256_or_si256(
          _mm256_sub_epi32(_mm256_and_si256(cost[r], nibble_bits), lowest_nibbles),
          _mm256_min_epu32(_mm256_sub_epi32(_mm256_and_si256(cost[r], error_bits), lowest_error),
                           cap));
      cost[r] = _mm256_blendv_epi8(
          _mm256_or_si256(_mm256_slli_epi32(normalized, kValueBits), _mm256_add_epi32(lane[r], first_value)),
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
  state.live_low = static_cast<std::uint8_t>(live_low);
  state.live_high = static_cast<std::uint8_t>(live_high);
  return total;
}

}  // namespace

PACKER_SEARCH_AVX2 std::uint64_t SearchAvx2(State& state, const std::uint8_t* steps, std::uint8_t tolerance,
                            const std::uint8_t* targets, std::size_t count, Row* rows) {
  const unsigned live = std::min(2u * tolerance + 1, kValues);
  switch ((live + kLanes - 1) / kLanes) {
    case 1: return SearchRegisters<1>(state, steps, tolerance, targets, count, rows);
    case 2: return SearchRegisters<2>(state, steps, tolerance, targets, count, rows);
    case 3: return SearchRegisters<3>(state, steps, tolerance, targets, count, rows);
    case 4: return SearchRegisters<4>(state, steps, tolerance, targets, count, rows);
    default: return SearchRegisters<8>(state, steps, tolerance, targets, count, rows);
  }
}


}  // namespace search

#endif  // DISPATCH_X86_PATHS
