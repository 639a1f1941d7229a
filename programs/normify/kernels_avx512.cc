// SPDX-License-Identifier: MIT
// NORMIFY's AVX-512 path (F, BW and VBMI).
#include "programs/normify/kernels_paths.h"

#ifdef DISPATCH_X86_PATHS

namespace normify {

// AVX-512: the rest of a block after its last whole vector goes through
// masked loads and stores, which touch no byte outside the mask.
namespace {

constexpr std::size_t kAvx512Width = 64;

NORMIFY_AVX512 __mmask64 FirstBytes(std::size_t n) {  // n from 1 to 63
  return _cvtu64_mask64(~std::uint64_t{0} >> (kAvx512Width - n));
}

// The halves of a 512-bit vector through memory: g++ 12's own casts and
// extracts warn of an uninitialized value inside its headers.
NORMIFY_AVX512 void SplitHalves(__m512i v, __m256i& lower, __m256i& upper) {
  alignas(64) std::uint8_t bytes[kAvx512Width];
  _mm512_store_si512(bytes, v);
  lower = _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes));
  upper = _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes + kAvx512Width / 2));
}

}  // namespace

NORMIFY_AVX512 void ScanRangeAvx512(const std::uint8_t* bytes, std::size_t count, std::uint8_t mask,
                                    std::uint8_t& min, std::uint8_t& max) {
  const __m512i flip = _mm512_set1_epi8(static_cast<char>(mask));
  __m512i lo = _mm512_set1_epi8(static_cast<char>(min));
  __m512i hi = _mm512_set1_epi8(static_cast<char>(max));
  std::size_t i = 0;
  for (; i + kAvx512Width <= count; i += kAvx512Width) {
    const __m512i c = _mm512_xor_si512(_mm512_loadu_si512(bytes + i), flip);
    lo = _mm512_min_epu8(lo, c);
    hi = _mm512_max_epu8(hi, c);
  }
  if (i < count) {
    const __mmask64 k = FirstBytes(count - i);
    const __m512i c = _mm512_xor_si512(_mm512_maskz_loadu_epi8(k, bytes + i), flip);
    lo = _mm512_mask_min_epu8(lo, k, lo, c);
    hi = _mm512_mask_max_epu8(hi, k, hi, c);
  }
  __m256i lower, upper;
  SplitHalves(lo, lower, upper);
  min = SmallestByte(_mm256_min_epu8(lower, upper));
  SplitHalves(hi, lower, upper);
  max = LargestByte(_mm256_max_epu8(lower, upper));
}

namespace {

// vpermi2b looks a byte up in 128 entries by its low 7 bits; two of them
// cover both halves of the table and the top bit picks between them.
struct PermuteTables {
  __m512i lower_a, lower_b, upper_a, upper_b;
};

NORMIFY_AVX512 __m512i LookUpVbmi(const PermuteTables& t, __m512i x) {
  const __m512i lower = _mm512_permutex2var_epi8(t.lower_a, x, t.lower_b);
  const __m512i upper = _mm512_permutex2var_epi8(t.upper_a, x, t.upper_b);
  return _mm512_mask_blend_epi8(_mm512_movepi8_mask(x), lower, upper);
}

}  // namespace

NORMIFY_AVX512 void MapBlockVbmi(const std::uint8_t* in, std::size_t count, const ByteTable& table,
                                 std::uint8_t* out) {
  const PermuteTables t = {_mm512_loadu_si512(table.data()), _mm512_loadu_si512(table.data() + 64),
                           _mm512_loadu_si512(table.data() + 128),
                           _mm512_loadu_si512(table.data() + 192)};
  std::size_t i = 0;
  for (; i + kAvx512Width <= count; i += kAvx512Width)
    _mm512_storeu_si512(out + i, LookUpVbmi(t, _mm512_loadu_si512(in + i)));
  if (i < count) {
    const __mmask64 k = FirstBytes(count - i);
    _mm512_mask_storeu_epi8(out + i, k, LookUpVbmi(t, _mm512_maskz_loadu_epi8(k, in + i)));
  }
}

}  // namespace normify

#endif  // DISPATCH_X86_PATHS
