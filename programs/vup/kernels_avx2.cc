// SPDX-License-Identifier: MIT
// The packer's AVX2 path.
#include "programs/vup/kernels_paths.h"

#ifdef DISPATCH_X86_PATHS

#include <bit>

#include "lib/vup/pair_patterns.h"

namespace vup {

constexpr std::size_t kAvx2Width = 32;

namespace {

// The delta codes of the steps in quarter q of the table, 0 elsewhere.
PACKER_AVX2 inline __m256i QuarterCode(__m256i quarter, __m256i step_low, __m256i step_high, int q,
                                       __m256i top_bit) {
  const __m256i in_quarter = _mm256_cmpeq_epi8(step_high, _mm256_set1_epi8(static_cast<char>(q)));
  const __m256i index = _mm256_or_si256(step_low, _mm256_andnot_si256(in_quarter, top_bit));
  return _mm256_shuffle_epi8(quarter, index);
}

// Eight samples' nibbles, interleaved in `group`, compacted by the pattern
// of their escape mask `m` (each sample's first nibble and, for an escape,
// its second) and stored at `position`; returns the position after them.
PACKER_AVX2 inline std::size_t PutGroup(__m128i group, unsigned m, std::uint8_t* nibbles,
                                        std::size_t position) {
  const __m128i pattern =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(kPairPatterns.pattern[m].data()));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(nibbles + position),
                   _mm_shuffle_epi8(group, pattern));
  return position + 8 + static_cast<std::size_t>(std::popcount(m));
}

}  // namespace

// 32 samples at a time. The delta code of a step d is looked up in the
// 64-entry table as four 16-entry shuffles, each given d's low nibble where
// d's high bits pick its quarter and an index with its top bit set (which
// yields 0) elsewhere. The first and second nibbles of each sample are
// interleaved, and every eight samples are compacted by the shuffle of
// their escape mask.
PACKER_AVX2 std::size_t ExpandCodesAvx2(const std::uint8_t* code_of_step, const std::uint8_t* bytes,
                                        std::size_t count, std::uint8_t previous,
                                        std::uint8_t* nibbles) {
  if (count <= kAvx2Width) return ExpandCodesPlain(code_of_step, bytes, count, previous, nibbles);
  std::size_t position = PutSample(code_of_step, previous, bytes[0], nibbles);
  __m256i quarter[4];
  for (int q = 0; q < 4; ++q)
    quarter[q] = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(code_of_step + 16 * q)));
  const __m256i six_bits = _mm256_set1_epi8(kValueMask);
  const __m256i low_nibble = _mm256_set1_epi8(15);
  const __m256i top_bit = _mm256_set1_epi8(static_cast<char>(0x80));
  const __m256i one = _mm256_set1_epi8(1);
  const __m256i zero = _mm256_setzero_si256();
  std::size_t i = 1;
  for (; i + kAvx2Width <= count; i += kAvx2Width) {
    const __m256i to = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
    const __m256i from = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i - 1));
    const __m256i step = _mm256_and_si256(_mm256_sub_epi8(to, from), six_bits);
    const __m256i step_low = _mm256_and_si256(step, low_nibble);
    const __m256i step_high = _mm256_and_si256(_mm256_srli_epi16(step, 4), low_nibble);
    const __m256i code =
        _mm256_or_si256(_mm256_or_si256(QuarterCode(quarter[0], step_low, step_high, 0, top_bit),
                                        QuarterCode(quarter[1], step_low, step_high, 1, top_bit)),
                        _mm256_or_si256(QuarterCode(quarter[2], step_low, step_high, 2, top_bit),
                                        QuarterCode(quarter[3], step_low, step_high, 3, top_bit)));
    const __m256i escape = _mm256_cmpeq_epi8(code, zero);
    const __m256i value = _mm256_and_si256(_mm256_sub_epi8(to, one), six_bits);
    const __m256i first =
        _mm256_blendv_epi8(code, _mm256_and_si256(_mm256_srli_epi16(value, 4), low_nibble), escape);
    const __m256i second = _mm256_and_si256(value, low_nibble);
    // Per 128-bit lane: samples 0-7 and 16-23 in `low`, 8-15 and 24-31 in `high`.
    const __m256i low = _mm256_unpacklo_epi8(first, second);
    const __m256i high = _mm256_unpackhi_epi8(first, second);
    const auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(escape));
    position = PutGroup(_mm256_castsi256_si128(low), mask & 0xFF, nibbles, position);
    position = PutGroup(_mm256_castsi256_si128(high), mask >> 8 & 0xFF, nibbles, position);
    position = PutGroup(_mm256_extracti128_si256(low, 1), mask >> 16 & 0xFF, nibbles, position);
    position = PutGroup(_mm256_extracti128_si256(high, 1), mask >> 24, nibbles, position);
  }
  return position +
         ExpandCodesPlain(code_of_step, bytes + i, count - i, bytes[i - 1], nibbles + position);
}

// (n0 + 16 n1) for each pair of nibble bytes as 16-bit sums, packed back
// into bytes.
PACKER_AVX2 void PairNibblesAvx2(const std::uint8_t* nibbles, std::size_t pairs,
                                 std::uint8_t* out) {
  const __m128i weights = _mm_set1_epi16(0x1001);
  std::size_t j = 0;
  for (; j + 16 <= pairs; j += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(nibbles + 2 * j));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(nibbles + 2 * j + 16));
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(out + j),
        _mm_packus_epi16(_mm_maddubs_epi16(a, weights), _mm_maddubs_epi16(b, weights)));
  }
  PairNibblesPlain(nibbles + 2 * j, pairs - j, out + j);
}

PACKER_AVX2 std::size_t FindNonLevelAvx2(const std::uint8_t* bytes, std::size_t length) {
  const __m256i one = _mm256_set1_epi8(1);
  const __m256i six_bits = _mm256_set1_epi8(kValueMask);
  std::size_t i = 0;
  for (; i + 2 * kAvx2Width <= length; i += 2 * kAvx2Width) {
    const __m256i a =
        _mm256_sub_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i)), one);
    const __m256i b = _mm256_sub_epi8(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i + kAvx2Width)), one);
    const __m256i top = _mm256_max_epu8(a, b);
    // Equal to its minimum with 63 only when every byte is at most 63.
    const __m256i fits = _mm256_cmpeq_epi8(_mm256_min_epu8(top, six_bits), top);
    if (_mm256_movemask_epi8(fits) != -1) break;
  }
  return i + FindNonLevelPlain(bytes + i, length - i);
}

// Sixteen pairs at a time: the steps as bytes, then each even one plus 64
// times the odd one after it as one multiply-add into 16 bits.
PACKER_AVX2 void PairStepsAvx2(const std::uint8_t* bytes, std::size_t pairs,
                               std::uint16_t* indexes) {
  const __m256i six_bits = _mm256_set1_epi8(kValueMask);
  const __m256i weights = _mm256_set1_epi16(0x4001);  // 1 for the even byte, 64 for the odd
  std::size_t j = 0;
  for (; j + 16 <= pairs; j += 16) {
    const __m256i to = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 2 * j));
    const __m256i from = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 2 * j - 1));
    const __m256i step = _mm256_and_si256(_mm256_sub_epi8(to, from), six_bits);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(indexes + j),
                        _mm256_maddubs_epi16(step, weights));
  }
  PairStepsPlain(bytes + 2 * j, pairs - j, indexes + j);
}

namespace {

// One stripe's half: four words into four lanes. The products take the low
// 32 bits of each keyed word times its high 32 bits; each word also goes
// into its neighbour lane, the words swapped in pairs.
PACKER_AVX2 inline __m256i DigestHalf(__m256i lanes, const std::uint8_t* words,
                                      const std::uint64_t* key) {
  const __m256i data = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words));
  const __m256i keyed =
      _mm256_xor_si256(data, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(key)));
  const __m256i product = _mm256_mul_epu32(keyed, _mm256_srli_epi64(keyed, 32));
  const __m256i swapped = _mm256_shuffle_epi32(data, _MM_SHUFFLE(1, 0, 3, 2));
  return _mm256_add_epi64(lanes, _mm256_add_epi64(product, swapped));
}

// The scramble of four lanes: the 64-bit multiply by the 32-bit constant as
// the products of its low and its high half.
PACKER_AVX2 inline __m256i ScrambleHalf(__m256i lanes, const std::uint64_t* key) {
  const __m256i mixed = _mm256_xor_si256(_mm256_xor_si256(lanes, _mm256_srli_epi64(lanes, 47)),
                                         _mm256_loadu_si256(reinterpret_cast<const __m256i*>(key)));
  const __m256i prime = _mm256_set1_epi64x(static_cast<long long>(kDigestScramble));
  const __m256i low = _mm256_mul_epu32(mixed, prime);
  const __m256i high = _mm256_mul_epu32(_mm256_srli_epi64(mixed, 32), prime);
  return _mm256_add_epi64(low, _mm256_slli_epi64(high, 32));
}

}  // namespace

PACKER_AVX2 void DigestBlocksAvx2(DigestLanes& lanes, const std::uint8_t* bytes,
                                  std::size_t blocks) {
  __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes));
  __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes + 4));
  const std::uint64_t* key = kDigestKey.word;
  for (std::size_t b = 0; b < blocks; ++b, bytes += kDigestBlock) {
    for (std::size_t s = 0; s < kDigestStripesPerBlock; ++s) {
      const std::uint8_t* stripe = bytes + s * kDigestStripe;
      low = DigestHalf(low, stripe, key + s);
      high = DigestHalf(high, stripe + 32, key + s + 4);
    }
    low = ScrambleHalf(low, key + kDigestStripesPerBlock);
    high = ScrambleHalf(high, key + kDigestStripesPerBlock + 4);
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), low);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes + 4), high);
}

}  // namespace vup

#endif  // DISPATCH_X86_PATHS
