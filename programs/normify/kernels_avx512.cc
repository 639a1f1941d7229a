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
  EndVectorWork();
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

namespace {

constexpr std::size_t kAvx512Words = kAvx512Width / 2;

// The 32-bit steps below go through the zero-masked forms with every lane
// set, which are the same instructions: g++ 12's unmasked forms warn of an
// uninitialized value inside its headers.
constexpr __mmask16 kEveryLane = 0xFFFF;

NORMIFY_AVX512 __mmask32 FirstWords(std::size_t n) {  // n from 1 to 31
  return _cvtu32_mask32(~std::uint32_t{0} >> (kAvx512Words - n));
}

}  // namespace

NORMIFY_AVX512 void ScanSamplesAvx512(const std::int16_t* samples, std::size_t count,
                                      std::int16_t& min, std::int16_t& max) {
  __m512i lo = _mm512_set1_epi16(min);
  __m512i hi = _mm512_set1_epi16(max);
  std::size_t i = 0;
  for (; i + kAvx512Words <= count; i += kAvx512Words) {
    const __m512i v = _mm512_loadu_si512(samples + i);
    lo = _mm512_min_epi16(lo, v);
    hi = _mm512_max_epi16(hi, v);
  }
  if (i < count) {
    const __mmask32 k = FirstWords(count - i);
    const __m512i v = _mm512_maskz_loadu_epi16(k, samples + i);
    lo = _mm512_mask_min_epi16(lo, k, lo, v);
    hi = _mm512_mask_max_epi16(hi, k, hi, v);
  }
  __m256i lower, upper;
  SplitHalves(lo, lower, upper);
  min = SmallestWord(_mm256_min_epi16(lower, upper));
  SplitHalves(hi, lower, upper);
  max = LargestWord(_mm256_max_epi16(lower, upper));
  EndVectorWork();
}

// Two channels as on AVX2, sixteen frames a vector, and the means narrowed
// by vpmovdw, which keeps them in order. The rest takes the plain form.
NORMIFY_AVX512 void MixToMonoAvx512(const std::int16_t* interleaved, std::size_t frames,
                                    int channels, std::int16_t* out) {
  if (channels != 2) return MixToMonoPlain(interleaved, frames, channels, out);
  constexpr std::size_t kFrames = kAvx512Words / 2;
  const __m512i ones = _mm512_set1_epi16(1);
  const __m512i one = _mm512_set1_epi32(1);
  const __m512i zero = _mm512_setzero_si512();
  std::size_t i = 0;
  for (; i + kFrames <= frames; i += kFrames) {
    __m512i sums = _mm512_madd_epi16(_mm512_loadu_si512(interleaved + 2 * i), ones);
    sums = _mm512_mask_add_epi32(sums, _mm512_cmpgt_epi32_mask(sums, zero), sums, one);
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(out + i),
        _mm512_maskz_cvtepi32_epi16(kEveryLane, _mm512_maskz_srai_epi32(kEveryLane, sums, 1)));
  }
  MixToMonoPlain(interleaved + 2 * i, frames - i, channels, out + i);
}

// Sixteen levels a step: vpgatherdd loads the aligned four bytes that hold
// each entry (index / 4; the table's size is a multiple of 4, so no load
// reaches past it), a shift by 8 * (index % 4) brings the entry to the low
// byte (x86 is little-endian) and vpmovdb keeps that byte. The rest takes
// the plain form.
NORMIFY_AVX512 void MapSamplesAvx512(const std::int16_t* in, std::size_t count,
                                     const SampleLevels& levels, std::uint8_t* out) {
  static_assert(kSampleValues % 4 == 0);
  constexpr std::size_t kSamples = kAvx512Width / 4;
  const __m512i offset = _mm512_set1_epi32(kSampleIndexOffset);
  const __m512i within = _mm512_set1_epi32(3);
  const auto* words = reinterpret_cast<const int*>(levels.data());
  std::size_t i = 0;
  for (; i + kSamples <= count; i += kSamples) {
    const __m512i index = _mm512_add_epi32(
        _mm512_maskz_cvtepi16_epi32(kEveryLane,
                                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i))),
        offset);
    const __m512i held =
        _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), kEveryLane,
                                    _mm512_maskz_srli_epi32(kEveryLane, index, 2), words, 4);
    const __m512i shift = _mm512_maskz_slli_epi32(kEveryLane, _mm512_and_si512(index, within), 3);
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(out + i),
        _mm512_maskz_cvtepi32_epi8(kEveryLane, _mm512_maskz_srlv_epi32(kEveryLane, held, shift)));
  }
  MapSamplesPlain(in + i, count - i, levels, out + i);
}

}  // namespace normify

#endif  // DISPATCH_X86_PATHS
