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

// Half of 64 samples' interleaved nibbles compacted to `position`: every
// sample of `valid` keeps its first nibble, and an escape its second.
PACKER_AVX512 inline std::size_t CompactHalf(__m512i interleaved, std::uint64_t escapes,
                                             std::uint64_t valid, std::uint8_t* nibbles,
                                             std::size_t position) {
  const std::uint64_t keep = _pdep_u64(escapes & valid, ~kEvenBits) | _pdep_u64(valid, kEvenBits);
  _mm512_storeu_si512(nibbles + position,
                      _mm512_maskz_compress_epi8(_cvtu64_mask64(keep), interleaved));
  return position + static_cast<std::size_t>(std::popcount(keep));
}

struct ExpandConstants {
  __m512i table, low_indexes, high_indexes, six_bits, low_nibble, one;
};

// The nibbles of the samples `to` (each after the one in `from`) of `valid`,
// stored at `position`; returns the position after them.
PACKER_AVX512 inline std::size_t ExpandGroup(const ExpandConstants& c, __m512i to, __m512i from,
                                             std::uint64_t valid, std::uint8_t* nibbles,
                                             std::size_t position) {
  const __m512i step = _mm512_and_si512(_mm512_sub_epi8(to, from), c.six_bits);
  // The zero-masking forms: g++ 12's plain ones warn of an uninitialized
  // value inside its headers.
  const __m512i code = _mm512_maskz_permutexvar_epi8(~__mmask64{0}, step, c.table);
  const __mmask64 escape = _mm512_testn_epi8_mask(code, code);
  const __m512i value = _mm512_and_si512(_mm512_sub_epi8(to, c.one), c.six_bits);
  const __m512i first = _mm512_mask_blend_epi8(
      escape, code, _mm512_and_si512(_mm512_srli_epi16(value, 4), c.low_nibble));
  const __m512i second = _mm512_and_si512(value, c.low_nibble);
  const std::uint64_t escapes = _cvtmask64_u64(escape);
  position = CompactHalf(_mm512_permutex2var_epi8(first, c.low_indexes, second),
                         escapes & 0xFFFFFFFFu, valid & 0xFFFFFFFFu, nibbles, position);
  return CompactHalf(_mm512_permutex2var_epi8(first, c.high_indexes, second), escapes >> 32,
                     valid >> 32, nibbles, position);
}

}  // namespace

// 64 samples at a time, and the last ones (fewer) by masked loads, which
// read nothing beyond them, so that no sample takes the plain path.
PACKER_AVX512 std::size_t ExpandCodesAvx512(const std::uint8_t* code_of_step,
                                            const std::uint8_t* bytes, std::size_t count,
                                            std::uint8_t previous, std::uint8_t* nibbles) {
  if (count == 0) return 0;
  std::size_t position = PutSample(code_of_step, previous, bytes[0], nibbles);
  const ExpandConstants c = {
      _mm512_loadu_si512(code_of_step),
      _mm512_load_si512(kInterleave.low),
      _mm512_load_si512(kInterleave.high),
      _mm512_set1_epi8(kValueMask),
      _mm512_set1_epi8(15),
      _mm512_set1_epi8(1),
  };
  std::size_t i = 1;
  for (; i + kAvx512Width <= count; i += kAvx512Width)
    position = ExpandGroup(c, _mm512_loadu_si512(bytes + i), _mm512_loadu_si512(bytes + i - 1),
                           ~std::uint64_t{0}, nibbles, position);
  if (i == count) return position;
  const std::uint64_t valid = _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(count - i));
  const __mmask64 load = _cvtu64_mask64(valid);
  return ExpandGroup(c, _mm512_maskz_loadu_epi8(load, bytes + i),
                     _mm512_maskz_loadu_epi8(load, bytes + i - 1), valid, nibbles, position);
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
// The shifts, the shuffle and the multiply in their zero-masking forms with
// every lane kept: g++ 12's plain ones warn of an uninitialized value inside
// its headers.
PACKER_AVX512 void DigestBlocksAvx512(DigestLanes& lanes, const std::uint8_t* bytes,
                                      std::size_t blocks) {
  __m512i acc = _mm512_loadu_si512(lanes);
  const std::uint64_t* key = kDigestKey.word;
  const __m512i scramble_key = _mm512_loadu_si512(key + kDigestStripesPerBlock);
  const __m512i prime = _mm512_set1_epi64(static_cast<long long>(kDigestScramble));
  const __mmask8 all = 0xFF;
  for (std::size_t b = 0; b < blocks; ++b, bytes += kDigestBlock) {
    for (std::size_t s = 0; s < kDigestStripesPerBlock; ++s) {
      const __m512i data = _mm512_loadu_si512(bytes + s * kDigestStripe);
      const __m512i keyed = _mm512_xor_si512(data, _mm512_loadu_si512(key + s));
      const __m512i product =
          _mm512_maskz_mul_epu32(all, keyed, _mm512_maskz_srli_epi64(all, keyed, 32));
      const __m512i swapped = _mm512_maskz_shuffle_epi32(__mmask16{0xFFFF}, data, _MM_PERM_BADC);
      acc = _mm512_add_epi64(acc, _mm512_add_epi64(product, swapped));
    }
    const __m512i mixed = _mm512_xor_si512(
        _mm512_xor_si512(acc, _mm512_maskz_srli_epi64(all, acc, 47)), scramble_key);
    const __m512i low = _mm512_maskz_mul_epu32(all, mixed, prime);
    const __m512i high =
        _mm512_maskz_mul_epu32(all, _mm512_maskz_srli_epi64(all, mixed, 32), prime);
    acc = _mm512_add_epi64(low, _mm512_maskz_slli_epi64(all, high, 32));
  }
  _mm512_storeu_si512(lanes, acc);
}

}  // namespace vup

#endif  // DISPATCH_X86_PATHS
