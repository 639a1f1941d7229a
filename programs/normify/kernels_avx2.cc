// SPDX-License-Identifier: MIT
// NORMIFY's AVX2 path.
#include "programs/normify/kernels_paths.h"

#include <algorithm>

#ifdef DISPATCH_X86_PATHS

namespace normify {

NORMIFY_AVX2 std::uint8_t SmallestByte(__m256i v) {
  __m128i m = _mm_min_epu8(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  m = _mm_min_epu8(m, _mm_srli_si128(m, 8));
  m = _mm_min_epu8(m, _mm_srli_si128(m, 4));
  m = _mm_min_epu8(m, _mm_srli_si128(m, 2));
  m = _mm_min_epu8(m, _mm_srli_si128(m, 1));
  return static_cast<std::uint8_t>(_mm_cvtsi128_si32(m));
}

// The largest byte is the complement of the smallest complement.
NORMIFY_AVX2 std::uint8_t LargestByte(__m256i v) {
  return static_cast<std::uint8_t>(~SmallestByte(_mm256_xor_si256(v, _mm256_set1_epi8(-1))));
}

// A block shorter than a vector goes to the plain loop; the rest of a longer
// one is taken by a last vector that ends with the block and overlaps the one
// before: seeing bytes twice changes no minimum, maximum or looked-up byte.
constexpr std::size_t kAvx2Width = 32;

NORMIFY_AVX2 void ScanRangeAvx2(const std::uint8_t* bytes, std::size_t count, std::uint8_t mask,
                                std::uint8_t& min, std::uint8_t& max) {
  if (count < kAvx2Width) return ScanRangePlain(bytes, count, mask, min, max);
  const __m256i flip = _mm256_set1_epi8(static_cast<char>(mask));
  __m256i lo = _mm256_set1_epi8(static_cast<char>(min));
  __m256i hi = _mm256_set1_epi8(static_cast<char>(max));
  for (std::size_t i = 0;; i += kAvx2Width) {
    if (i + kAvx2Width > count) i = count - kAvx2Width;
    const __m256i c =
        _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i)), flip);
    lo = _mm256_min_epu8(lo, c);
    hi = _mm256_max_epu8(hi, c);
    if (i + kAvx2Width == count) break;
  }
  min = SmallestByte(lo);
  max = LargestByte(hi);
  EndVectorWork();
}

// A 256-entry lookup from 16-entry shuffles. vpshufb gives row[i & 15] for an
// index i from 0 to 127 and 0 for one with its top bit set. The index runs
// down by 16 per row with signed saturation: for a byte x below 128 it stays
// non-negative, with x's low nibble, for the rows 0 to x / 16 and is negative
// after, and a byte of 128 or more is negative throughout. So with row h held
// as row h ^ row h - 1, the XOR of the rows that x reaches is row x / 16 at
// x's low nibble. The upper half of the table does the same with x ^ 0x80.
namespace {

struct ShuffleRows {
  __m256i rows[16];
};

NORMIFY_AVX2 ShuffleRows PrepareShuffleRows(const ByteTable& table) {
  ShuffleRows prepared;
  for (int h = 0; h < 16; ++h) {
    __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data() + 16 * h));
    if (h % 8 != 0)
      row = _mm_xor_si128(
          row, _mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data() + 16 * (h - 1))));
    prepared.rows[h] = _mm256_broadcastsi128_si256(row);
  }
  return prepared;
}

NORMIFY_AVX2 __m256i LookUpAvx2(const ShuffleRows& t, __m256i x) {
  const __m256i sixteen = _mm256_set1_epi8(16);
  __m256i lower = x;
  __m256i upper = _mm256_xor_si256(x, _mm256_set1_epi8(static_cast<char>(0x80)));
  __m256i found = _mm256_xor_si256(_mm256_shuffle_epi8(t.rows[0], lower),
                                   _mm256_shuffle_epi8(t.rows[8], upper));
  for (int h = 1; h < 8; ++h) {
    lower = _mm256_subs_epi8(lower, sixteen);
    upper = _mm256_subs_epi8(upper, sixteen);
    found = _mm256_xor_si256(found, _mm256_xor_si256(_mm256_shuffle_epi8(t.rows[h], lower),
                                                     _mm256_shuffle_epi8(t.rows[8 + h], upper)));
  }
  return found;
}

}  // namespace

NORMIFY_AVX2 void MapBlockAvx2(const std::uint8_t* in, std::size_t count, const ByteTable& table,
                               std::uint8_t* out) {
  if (count < kAvx2Width) return MapBlockPlain(in, count, table, out);
  const ShuffleRows rows = PrepareShuffleRows(table);
  for (std::size_t i = 0;; i += kAvx2Width) {
    if (i + kAvx2Width > count) i = count - kAvx2Width;
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), LookUpAvx2(rows, x));
    if (i + kAvx2Width == count) break;
  }
}

// The 16-bit extremes through phminposuw, the smallest of eight unsigned
// words: the top bit inverted orders signed values as unsigned ones.
NORMIFY_AVX2 std::int16_t SmallestWord(__m256i v) {
  const __m128i top = _mm_set1_epi16(static_cast<std::int16_t>(0x8000));
  const __m128i m = _mm_min_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  const __m128i least = _mm_minpos_epu16(_mm_xor_si128(m, top));
  return static_cast<std::int16_t>(_mm_extract_epi16(_mm_xor_si128(least, top), 0));
}

// The largest is the complement of the smallest complement, as for bytes.
NORMIFY_AVX2 std::int16_t LargestWord(__m256i v) {
  return static_cast<std::int16_t>(~SmallestWord(_mm256_xor_si256(v, _mm256_set1_epi8(-1))));
}

constexpr std::size_t kAvx2Words = kAvx2Width / 2;

NORMIFY_AVX2 void ScanSamplesAvx2(const std::int16_t* samples, std::size_t count, std::int16_t& min,
                                  std::int16_t& max) {
  if (count < kAvx2Words) return ScanSamplesPlain(samples, count, min, max);
  __m256i lo = _mm256_set1_epi16(min);
  __m256i hi = _mm256_set1_epi16(max);
  for (std::size_t i = 0;; i += kAvx2Words) {
    if (i + kAvx2Words > count) i = count - kAvx2Words;
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples + i));
    lo = _mm256_min_epi16(lo, v);
    hi = _mm256_max_epi16(hi, v);
    if (i + kAvx2Words == count) break;
  }
  min = SmallestWord(lo);
  max = LargestWord(hi);
  EndVectorWork();
}

// Two channels: vpmaddwd adds each frame's pair into 32 bits, exactly; a
// positive sum gains 1 (the compare gives -1 to subtract) before the shift
// halves it, as in the plain form. Other channel counts take the plain form;
// so does the rest of a block after its last whole vector.
NORMIFY_AVX2 void MixToMonoAvx2(const std::int16_t* interleaved, std::size_t frames, int channels,
                                std::int16_t* out) {
  if (channels != 2) return MixToMonoPlain(interleaved, frames, channels, out);
  const __m256i ones = _mm256_set1_epi16(1);
  const __m256i zero = _mm256_setzero_si256();
  std::size_t i = 0;
  for (; i + kAvx2Words <= frames; i += kAvx2Words) {
    const auto* pairs = reinterpret_cast<const __m256i*>(interleaved + 2 * i);
    __m256i first = _mm256_madd_epi16(_mm256_loadu_si256(pairs), ones);
    __m256i second = _mm256_madd_epi16(_mm256_loadu_si256(pairs + 1), ones);
    first = _mm256_srai_epi32(_mm256_sub_epi32(first, _mm256_cmpgt_epi32(first, zero)), 1);
    second = _mm256_srai_epi32(_mm256_sub_epi32(second, _mm256_cmpgt_epi32(second, zero)), 1);
    // The means fit in 16 bits; vpackssdw packs within each 128-bit lane, so
    // the quarters are put back in order.
    const __m256i means =
        _mm256_permute4x64_epi64(_mm256_packs_epi32(first, second), _MM_SHUFFLE(3, 1, 2, 0));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), means);
  }
  MixToMonoPlain(interleaved + 2 * i, frames - i, channels, out + i);
}

// Eight floats a step, in float: times 32768 is exact there too (a value
// beyond the float range becomes an infinity, which clips alike), so are the
// comparisons with lo and hi, and for a clipped value (below 2^15) so are its
// truncation and the fraction left, which gives the half away from zero. A
// NaN is set apart first and given its sample at the end.
NORMIFY_AVX2 void RoundSamplesAvx2(const float* in, std::size_t count, std::int32_t lo,
                                   std::int32_t hi, std::int16_t* out) {
  constexpr std::size_t kFloats = kAvx2Width / 4;
  const __m256 scale = _mm256_set1_ps(kResampledScale);
  const __m256 low = _mm256_set1_ps(static_cast<float>(lo));
  const __m256 high = _mm256_set1_ps(static_cast<float>(hi));
  const __m256 sign = _mm256_set1_ps(-0.0f);
  const __m256 half = _mm256_set1_ps(0.5f);
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256i nan_sample = _mm256_set1_epi32(std::clamp<std::int32_t>(0, lo, hi));
  std::size_t i = 0;
  for (; i + kFloats <= count; i += kFloats) {
    const __m256 x = _mm256_mul_ps(_mm256_loadu_ps(in + i), scale);
    const __m256 nan = _mm256_cmp_ps(x, x, _CMP_UNORD_Q);
    const __m256 clipped = _mm256_min_ps(_mm256_max_ps(x, low), high);
    const __m256 whole = _mm256_round_ps(clipped, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m256 fraction = _mm256_andnot_ps(sign, _mm256_sub_ps(clipped, whole));
    const __m256 away = _mm256_or_ps(_mm256_and_ps(clipped, sign), one);
    const __m256 rounded =
        _mm256_add_ps(whole, _mm256_and_ps(_mm256_cmp_ps(fraction, half, _CMP_GE_OQ), away));
    const __m256i values =
        _mm256_blendv_epi8(_mm256_cvttps_epi32(rounded), nan_sample, _mm256_castps_si256(nan));
    const __m128i samples =
        _mm_packs_epi32(_mm256_castsi256_si128(values), _mm256_extracti128_si256(values, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), samples);
  }
  RoundSamplesPlain(in + i, count - i, lo, hi, out + i);
}

}  // namespace normify

#endif  // DISPATCH_X86_PATHS
