// SPDX-License-Identifier: MIT
// NORMIFY's AVX2 path.
#include "programs/normify/kernels_paths.h"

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

}  // namespace normify

#endif  // DISPATCH_X86_PATHS
