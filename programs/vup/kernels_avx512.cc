// SPDX-License-Identifier: MIT
// The packer's AVX-512 path (F, BW, VBMI, VBMI2 and BMI2).
#include "programs/vup/kernels_paths.h"

#ifdef DISPATCH_X86_PATHS

#include <bit>

namespace vup {

// AVX-512 with VBMI and VBMI2: the 64-entry table is one byte permute, the
// interleaving two two-source permutes, and the compaction vpcompressb in a
// register (its form with a memory destination is slow on some processors),
// kept bytes chosen by depositing the escape mask into the odd positions.
namespace {

constexpr std::size_t kAvx512Width = 64;

// For the first and the second half of 64 samples, the permute that takes
// first[j] to byte 2j and second[j] (index bit 6: the second source) to
// byte 2j + 1.
struct InterleaveIndexes {
  alignas(64) std::uint8_t low[kAvx512Width];
  alignas(64) std::uint8_t high[kAvx512Width];
};

constexpr InterleaveIndexes MakeInterleaveIndexes() {
  InterleaveIndexes x{};
  for (unsigned k = 0; k < kAvx512Width; ++k) {
    x.low[k] = static_cast<std::uint8_t>(k / 2 | (k & 1) << 6);
    x.high[k] = static_cast<std::uint8_t>((32 + k / 2) | (k & 1) << 6);
  }
  return x;
}

constexpr InterleaveIndexes kInterleave = MakeInterleaveIndexes();
constexpr std::uint64_t kEvenBits = 0x5555555555555555u;

PACKER_AVX512 std::size_t CompactHalf(__m512i interleaved, std::uint64_t escapes,
                                      std::uint8_t* nibbles, std::size_t position) {
  const std::uint64_t keep = _pdep_u64(escapes, ~kEvenBits) | kEvenBits;
  _mm512_storeu_si512(nibbles + position,
                      _mm512_maskz_compress_epi8(_cvtu64_mask64(keep), interleaved));
  return position + static_cast<std::size_t>(std::popcount(keep));
}

}  // namespace

PACKER_AVX512 std::size_t ExpandCodesAvx512(const std::uint8_t* code_of_step,
                                            const std::uint8_t* bytes, std::size_t count,
                                            std::uint8_t previous, std::uint8_t* nibbles) {
  if (count <= kAvx512Width) return ExpandCodesPlain(code_of_step, bytes, count, previous, nibbles);
  std::size_t position = PutSample(code_of_step, previous, bytes[0], nibbles);
  const __m512i table = _mm512_loadu_si512(code_of_step);
  const __m512i low_indexes = _mm512_load_si512(kInterleave.low);
  const __m512i high_indexes = _mm512_load_si512(kInterleave.high);
  const __m512i six_bits = _mm512_set1_epi8(kValueMask);
  const __m512i low_nibble = _mm512_set1_epi8(15);
  const __m512i one = _mm512_set1_epi8(1);
  std::size_t i = 1;
  for (; i + kAvx512Width <= count; i += kAvx512Width) {
    const __m512i to = _mm512_loadu_si512(bytes + i);
    const __m512i from = _mm512_loadu_si512(bytes + i - 1);
    const __m512i step = _mm512_and_si512(_mm512_sub_epi8(to, from), six_bits);
    // The zero-masking forms: g++ 12's plain ones warn of an uninitialized
    // value inside its headers.
    const __m512i code = _mm512_maskz_permutexvar_epi8(~__mmask64{0}, step, table);
    const __mmask64 escape = _mm512_testn_epi8_mask(code, code);
    const __m512i value = _mm512_and_si512(_mm512_sub_epi8(to, one), six_bits);
    const __m512i first = _mm512_mask_blend_epi8(
        escape, code, _mm512_and_si512(_mm512_srli_epi16(value, 4), low_nibble));
    const __m512i second = _mm512_and_si512(value, low_nibble);
    const std::uint64_t escapes = _cvtmask64_u64(escape);
    position = CompactHalf(_mm512_permutex2var_epi8(first, low_indexes, second),
                           escapes & 0xFFFFFFFFu, nibbles, position);
    position = CompactHalf(_mm512_permutex2var_epi8(first, high_indexes, second), escapes >> 32,
                           nibbles, position);
  }
  return position +
         ExpandCodesPlain(code_of_step, bytes + i, count - i, bytes[i - 1], nibbles + position);
}

// (n0 + 16 n1) per pair of nibble bytes in 16 bits, narrowed back to bytes.
PACKER_AVX512 void PairNibblesAvx512(const std::uint8_t* nibbles, std::size_t pairs,
                                     std::uint8_t* out) {
  const __m512i weights = _mm512_set1_epi16(0x1001);
  std::size_t j = 0;
  for (; j + 32 <= pairs; j += 32) {
    const __m512i sums = _mm512_maddubs_epi16(_mm512_loadu_si512(nibbles + 2 * j), weights);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j),
                        _mm512_maskz_cvtepi16_epi8(~__mmask32{0}, sums));
  }
  PairNibblesPlain(nibbles + 2 * j, pairs - j, out + j);
}

// The digest's eight lanes in one register, as the AVX2 form has them in two.
// g++ 12's own headers give the shifts, the shuffle and the multiply an
// "undefined" merge source that it then reports as maybe used uninitialized
// (a false positive of those headers): silenced for this function only.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
PACKER_AVX512 void DigestBlocksAvx512(DigestLanes& lanes, const std::uint8_t* bytes,
                                      std::size_t blocks) {
  __m512i acc = _mm512_loadu_si512(lanes);
  const std::uint64_t* key = kDigestKey.word;
  const __m512i scramble_key = _mm512_loadu_si512(key + kDigestStripesPerBlock);
  const __m512i prime = _mm512_set1_epi64(static_cast<long long>(kDigestScramble));
  for (std::size_t b = 0; b < blocks; ++b, bytes += kDigestBlock) {
    for (std::size_t s = 0; s < kDigestStripesPerBlock; ++s) {
      const __m512i data = _mm512_loadu_si512(bytes + s * kDigestStripe);
      const __m512i keyed = _mm512_xor_si512(data, _mm512_loadu_si512(key + s));
      const __m512i product = _mm512_mul_epu32(keyed, _mm512_srli_epi64(keyed, 32));
      const __m512i swapped = _mm512_shuffle_epi32(data, _MM_PERM_BADC);
      acc = _mm512_add_epi64(acc, _mm512_add_epi64(product, swapped));
    }
    const __m512i mixed =
        _mm512_xor_si512(_mm512_xor_si512(acc, _mm512_srli_epi64(acc, 47)), scramble_key);
    const __m512i low = _mm512_mul_epu32(mixed, prime);
    const __m512i high = _mm512_mul_epu32(_mm512_srli_epi64(mixed, 32), prime);
    acc = _mm512_add_epi64(low, _mm512_slli_epi64(high, 32));
  }
  _mm512_storeu_si512(lanes, acc);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace vup

#endif  // DISPATCH_X86_PATHS
