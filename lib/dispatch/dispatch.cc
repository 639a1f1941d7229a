// SPDX-License-Identifier: MIT
#include "lib/dispatch/dispatch.h"

#include <array>
#include <cstddef>

#include "lib/dispatch/path_cap_state.h"

// glibc keeps what the processor offers and the system allows from its own
// start, and tells it without asking the processor again: where each such
// question traps to a hypervisor, the compiler's checks cost a short run
// about a twentieth of its time. glibc 2.36's header declares its functions
// with C's _Bool, which g++ takes in C++ and clang++ does not: clang builds
// keep the compiler's checks.
#if defined(__x86_64__) && defined(__GLIBC__) && !defined(__clang__) && \
    __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#define VECTOR_PATHS_FROM_GLIBC 1
#endif

namespace {

// Tells which vector paths may be taken, from a table of one flag per path and a process-wide cap.
// PathRunsHere fills the table at its first call and reads it afterwards. PathAllowed adds the
// cap, compared afresh at each call, so a changed cap takes effect without another processor
// check.
constexpr std::size_t kPathCount = static_cast<std::size_t>(VectorPath::kAvx512Vbmi2) + 1;

constexpr std::size_t Index(VectorPath path) { return static_cast<std::size_t>(path); }

// The checks read what the processor offers and the system allows (for the
// AVX-512 registers, that the system saves them). Each level adds its own
// features to the level before.
std::array<bool, kPathCount> CheckProcessor() {
  std::array<bool, kPathCount> runs{};
  runs[Index(VectorPath::kPlain)] = true;
#if defined(VECTOR_PATHS_FROM_GLIBC)
  runs[Index(VectorPath::kAvx2)] = CPU_FEATURE_ACTIVE(AVX2) && CPU_FEATURE_ACTIVE(POPCNT);
  runs[Index(VectorPath::kAvx512Vbmi)] =
      runs[Index(VectorPath::kAvx2)] && CPU_FEATURE_ACTIVE(AVX512F) &&
      CPU_FEATURE_ACTIVE(AVX512BW) && CPU_FEATURE_ACTIVE(AVX512VL) &&
      CPU_FEATURE_ACTIVE(AVX512_VBMI);
  runs[Index(VectorPath::kAvx512Vbmi2)] = runs[Index(VectorPath::kAvx512Vbmi)] &&
                                          CPU_FEATURE_ACTIVE(AVX512_VBMI2) &&
                                          CPU_FEATURE_ACTIVE(BMI2);
#elif defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  __builtin_cpu_init();
  runs[Index(VectorPath::kAvx2)] =
      __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
  runs[Index(VectorPath::kAvx512Vbmi)] =
      runs[Index(VectorPath::kAvx2)] && __builtin_cpu_supports("avx512f") &&
      __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
      __builtin_cpu_supports("avx512vbmi");
  runs[Index(VectorPath::kAvx512Vbmi2)] = runs[Index(VectorPath::kAvx512Vbmi)] &&
                                          __builtin_cpu_supports("avx512vbmi2") &&
                                          __builtin_cpu_supports("bmi2");
#endif
  return runs;
}

}  // namespace

VectorPath g_vector_path_cap = VectorPath::kAvx512Vbmi2;

const char* PathName(VectorPath path) {
  switch (path) {
    case VectorPath::kPlain:
      return "plain";
    case VectorPath::kAvx2:
      return "avx2";
    case VectorPath::kAvx512Vbmi:
      return "avx512vbmi";
    case VectorPath::kAvx512Vbmi2:
      return "avx512vbmi2";
  }
  // Reached only by a value cast from outside the enumerators.
  return "?";
}

bool PathRunsHere(VectorPath path) {
  static const std::array<bool, kPathCount> runs = CheckProcessor();
  return Index(path) < kPathCount && runs[Index(path)];
}

bool PathAllowed(VectorPath path) { return path <= g_vector_path_cap && PathRunsHere(path); }
