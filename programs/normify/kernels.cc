#include "programs/normify/kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define NORMIFY_X86_KERNELS 1
#endif

namespace {

// The plain scan keeps this many running minima and maxima side by side, so
// that the loop over them is a vector min/max that the compiler emits for the
// baseline instruction set.
constexpr std::size_t kLanes = 32;

bool RunsEverywhere() { return true; }

void ScanRangePlain(const std::uint8_t* bytes, std::size_t count, std::uint8_t mask,
                    std::uint8_t& min, std::uint8_t& max) {
  std::uint8_t lo[kLanes], hi[kLanes];
  for (std::size_t j = 0; j < kLanes; ++j) {
    lo[j] = min;
    hi[j] = max;
  }
  std::size_t i = 0;
  for (; i + kLanes <= count; i += kLanes) {
    for (std::size_t j = 0; j < kLanes; ++j) {
      const std::uint8_t c = bytes[i + j] ^ mask;
      lo[j] = c < lo[j] ? c : lo[j];
      hi[j] = c > hi[j] ? c : hi[j];
    }
  }
  for (; i < count; ++i) {
    const std::uint8_t c = bytes[i] ^ mask;
    lo[0] = c < lo[0] ? c : lo[0];
    hi[0] = c > hi[0] ? c : hi[0];
  }
  for (std::size_t j = 0; j < kLanes; ++j) {
    min = lo[j] < min ? lo[j] : min;
    max = hi[j] > max ? hi[j] : max;
  }
}

void MapBlockPlain(const std::uint8_t* in, std::size_t count, const ByteTable& table,
                   std::uint8_t* out) {
  for (std::size_t i = 0; i < count; ++i) out[i] = table[in[i]];
}

#ifdef NORMIFY_X86_KERNELS

// The feature checks read what the processor and the system allow (for the
// AVX-512 registers, that the system saves them).
bool RunsAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

bool RunsAvx512Vbmi() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vbmi");
}

__attribute__((target("avx2"))) std::uint8_t SmallestByte(__m256i v) {
  __m128i m = _mm_min_epu8(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  m = _mm_min_epu8(m, _mm_srli_si128(m, 8));
  m = _mm_min_epu8(m, _mm_srli_si128(m, 4));
  m = _mm_min_epu8(m, _mm_srli_si128(m, 2));
  m = _mm_min_epu8(m, _mm_srli_si128(m, 1));
  return static_cast<std::uint8_t>(_mm_cvtsi128_si32(m));
}

// The largest byte is the complement of the smallest complement.
__attribute__((target("avx2"))) std::uint8_t LargestByte(__m256i v) {
  return static_cast<std::uint8_t>(~SmallestByte(_mm256_xor_si256(v, _mm256_set1_epi8(-1))));
}

// A block shorter than a vector goes to the plain loop; the rest of a longer
// one is taken by a last vector that ends with the block and overlaps the one
// before: seeing bytes twice changes no minimum, maximum or looked-up byte.
constexpr std::size_t kAvx2Width = 32;

__attribute__((target("avx2"))) void ScanRangeAvx2(const std::uint8_t* bytes, std::size_t count,
                                                   std::uint8_t mask, std::uint8_t& min,
                                                   std::uint8_t& max) {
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
struct ShuffleRows {
  __m256i rows[16];
};

__attribute__((target("avx2"))) ShuffleRows PrepareShuffleRows(const ByteTable& table) {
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

__attribute__((target("avx2"))) __m256i LookUpAvx2(const ShuffleRows& t, __m256i x) {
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

__attribute__((target("avx2"))) void MapBlockAvx2(const std::uint8_t* in, std::size_t count,
                                                  const ByteTable& table, std::uint8_t* out) {
  if (count < kAvx2Width) return MapBlockPlain(in, count, table, out);
  const ShuffleRows rows = PrepareShuffleRows(table);
  for (std::size_t i = 0;; i += kAvx2Width) {
    if (i + kAvx2Width > count) i = count - kAvx2Width;
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), LookUpAvx2(rows, x));
    if (i + kAvx2Width == count) break;
  }
}

// AVX-512: the rest of a block after its last whole vector goes through
// masked loads and stores, which touch no byte outside the mask.
constexpr std::size_t kAvx512Width = 64;

#define NORMIFY_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))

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

#endif  // NORMIFY_X86_KERNELS

constexpr KernelPath kPaths[] = {
    {"plain", RunsEverywhere, ScanRangePlain, MapBlockPlain},
#ifdef NORMIFY_X86_KERNELS
    {"avx2", RunsAvx2, ScanRangeAvx2, MapBlockAvx2},
    {"avx512vbmi", RunsAvx512Vbmi, ScanRangeAvx512, MapBlockVbmi},
#endif
};

}  // namespace

std::span<const KernelPath> KernelPaths() { return kPaths; }

const KernelPath& ChosenKernelPath() {
  static const KernelPath& chosen = [&]() -> const KernelPath& {
    const KernelPath* widest = &kPaths[0];
    for (const KernelPath& path : kPaths)
      if (path.runs_here()) widest = &path;
    return *widest;
  }();
  return chosen;
}
