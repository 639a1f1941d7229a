#include "programs/vup/kernels.h"

#include <algorithm>
#include <bit>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PACKER_X86_KERNELS 1
#endif

#include "lib/vup/pair_patterns.h"

namespace {

bool RunsEverywhere() { return true; }

// One sample's nibbles: always two bytes written, the position moved by one
// or two, so that no branch depends on the codes.
inline std::size_t PutSample(const std::uint8_t* code_of_step, std::uint8_t from,
                             std::uint8_t to, std::uint8_t* nibbles) {
  const std::uint8_t code = code_of_step[static_cast<std::uint8_t>(to - from) & kValueMask];
  const std::uint8_t value = static_cast<std::uint8_t>(to - 1) & kValueMask;
  nibbles[0] = code != 0 ? code : static_cast<std::uint8_t>(value >> 4);
  nibbles[1] = value & 15;
  return code != 0 ? 1 : 2;
}

std::size_t ExpandCodesPlain(const std::uint8_t* code_of_step, const std::uint8_t* bytes,
                             std::size_t count, std::uint8_t previous, std::uint8_t* nibbles) {
  std::size_t position = 0;
  for (std::size_t i = 0; i < count; ++i) {
    position += PutSample(code_of_step, previous, bytes[i], nibbles + position);
    previous = bytes[i];
  }
  return position;
}

void PairNibblesPlain(const std::uint8_t* nibbles, std::size_t pairs, std::uint8_t* out) {
  for (std::size_t j = 0; j < pairs; ++j)
    out[j] = static_cast<std::uint8_t>(nibbles[2 * j] | nibbles[2 * j + 1] << 4);
}

// A level b is 1 to 64 exactly when b - 1, modulo 256, is at most 63. Whole
// chunks are checked as one maximum; only a chunk that fails is looked at
// byte by byte.
std::size_t FindNonLevelPlain(const std::uint8_t* bytes, std::size_t length) {
  constexpr std::size_t kChunk = 64;
  std::size_t i = 0;
  for (; i + kChunk <= length; i += kChunk) {
    std::uint8_t top = 0;
    for (std::size_t j = 0; j < kChunk; ++j)
      top = std::max(top, static_cast<std::uint8_t>(bytes[i + j] - 1));
    if (top > kValueMask) break;
  }
  for (; i < length; ++i)
    if (static_cast<std::uint8_t>(bytes[i] - 1) > kValueMask) return i;
  return length;
}

void PairStepsPlain(const std::uint8_t* bytes, std::size_t pairs, std::uint16_t* indexes) {
  for (std::size_t j = 0; j < pairs; ++j) {
    const std::uint8_t* pair = bytes + 2 * j;
    const unsigned first = static_cast<std::uint8_t>(pair[0] - pair[-1]) & kValueMask;
    const unsigned second = static_cast<std::uint8_t>(pair[1] - pair[0]) & kValueMask;
    indexes[j] = static_cast<std::uint16_t>(first | second << 6);
  }
}

#ifdef PACKER_X86_KERNELS

bool RunsAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

constexpr std::size_t kAvx2Width = 32;

// The delta codes of the steps in quarter q of the table, 0 elsewhere.
__attribute__((target("avx2"))) inline __m256i QuarterCode(__m256i quarter, __m256i step_low,
                                                           __m256i step_high, int q,
                                                           __m256i top_bit) {
  const __m256i in_quarter = _mm256_cmpeq_epi8(step_high, _mm256_set1_epi8(static_cast<char>(q)));
  const __m256i index = _mm256_or_si256(step_low, _mm256_andnot_si256(in_quarter, top_bit));
  return _mm256_shuffle_epi8(quarter, index);
}

// Eight samples' nibbles, interleaved in `group`, compacted by the pattern
// of their escape mask `m` (each sample's first nibble and, for an escape,
// its second) and stored at `position`; returns the position after them.
__attribute__((target("avx2,popcnt"))) inline std::size_t PutGroup(__m128i group, unsigned m,
                                                                   std::uint8_t* nibbles,
                                                                   std::size_t position) {
  const __m128i pattern =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(kPairPatterns.pattern[m].data()));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(nibbles + position), _mm_shuffle_epi8(group, pattern));
  return position + 8 + static_cast<std::size_t>(std::popcount(m));
}

// 32 samples at a time. The delta code of a step d is looked up in the
// 64-entry table as four 16-entry shuffles, each given d's low nibble where
// d's high bits pick its quarter and an index with its top bit set (which
// yields 0) elsewhere. The first and second nibbles of each sample are
// interleaved, and every eight samples are compacted by the shuffle of
// their escape mask.
__attribute__((target("avx2,popcnt"))) std::size_t ExpandCodesAvx2(
    const std::uint8_t* code_of_step, const std::uint8_t* bytes, std::size_t count,
    std::uint8_t previous, std::uint8_t* nibbles) {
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
  return position + ExpandCodesPlain(code_of_step, bytes + i, count - i, bytes[i - 1],
                                     nibbles + position);
}

// (n0 + 16 n1) for each pair of nibble bytes as 16-bit sums, packed back
// into bytes.
__attribute__((target("avx2"))) void PairNibblesAvx2(const std::uint8_t* nibbles,
                                                     std::size_t pairs, std::uint8_t* out) {
  const __m128i weights = _mm_set1_epi16(0x1001);
  std::size_t j = 0;
  for (; j + 16 <= pairs; j += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(nibbles + 2 * j));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(nibbles + 2 * j + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j),
                     _mm_packus_epi16(_mm_maddubs_epi16(a, weights), _mm_maddubs_epi16(b, weights)));
  }
  PairNibblesPlain(nibbles + 2 * j, pairs - j, out + j);
}

__attribute__((target("avx2"))) std::size_t FindNonLevelAvx2(const std::uint8_t* bytes,
                                                              std::size_t length) {
  const __m256i one = _mm256_set1_epi8(1);
  const __m256i six_bits = _mm256_set1_epi8(kValueMask);
  std::size_t i = 0;
  for (; i + 2 * kAvx2Width <= length; i += 2 * kAvx2Width) {
    const __m256i a = _mm256_sub_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i)), one);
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
__attribute__((target("avx2"))) void PairStepsAvx2(const std::uint8_t* bytes, std::size_t pairs,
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

// AVX-512 with VBMI and VBMI2: the 64-entry table is one byte permute, the
// interleaving two two-source permutes, and the compaction vpcompressb in a
// register (its form with a memory destination is slow on some processors),
// kept bytes chosen by depositing the escape mask into the odd positions.
#define PACKER_AVX512 \
  __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi2,popcnt")))

bool RunsAvx512Vbmi2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
         __builtin_cpu_supports("bmi2");
}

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
  return position + ExpandCodesPlain(code_of_step, bytes + i, count - i, bytes[i - 1],
                                     nibbles + position);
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

#endif  // PACKER_X86_KERNELS

constexpr PackKernelPath kPaths[] = {
    {"plain", RunsEverywhere, ExpandCodesPlain, PairNibblesPlain, FindNonLevelPlain, PairStepsPlain},
#ifdef PACKER_X86_KERNELS
    {"avx2", RunsAvx2, ExpandCodesAvx2, PairNibblesAvx2, FindNonLevelAvx2, PairStepsAvx2},
    {"avx512vbmi2", RunsAvx512Vbmi2, ExpandCodesAvx512, PairNibblesAvx512, FindNonLevelAvx2,
     PairStepsAvx2},
#endif
};

}  // namespace

std::span<const PackKernelPath> PackKernelPaths() { return kPaths; }

const PackKernelPath& ChosenPackKernelPath() {
  static const PackKernelPath& chosen = []() -> const PackKernelPath& {
    const PackKernelPath* widest = &kPaths[0];
    for (const PackKernelPath& path : kPaths)
      if (path.runs_here()) widest = &path;
    return *widest;
  }();
  return chosen;
}
