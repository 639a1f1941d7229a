// SPDX-License-Identifier: MIT
// Inside Real6: the layout's constants and the exact arithmetic on
// significands, written once for any 128-bit unsigned integer type `Wide`.
// real6.cc runs it on the compiler's unsigned __int128 where there is one and
// on Uint128 (uint128.h) elsewhere; the tests run both and compare the bits.
#ifndef REAL6_REAL6_ARITH_H_
#define REAL6_REAL6_ARITH_H_

#include <cstdint>

#include "lib/real6/real6.h"

namespace real6_arith {

constexpr int kSignificandBits = 40;
constexpr std::uint64_t kHiddenBit = std::uint64_t{1} << 39;  // top bit of m
constexpr std::uint64_t kFractionMask = kHiddenBit - 1;
constexpr std::uint64_t kSignificandLimit = std::uint64_t{1} << 40;
// The value is m * 2^(e - kExponentBias) with m the 40-bit significand.
constexpr int kExponentBias = 168;
constexpr int kMaxExponent = 255;

constexpr int kDivideByZero = 200;
constexpr int kOverflow = 205;
constexpr int kInvalidOperation = 207;

constexpr bool IsZero(const Real6& x) { return x.exponent == 0; }

constexpr std::uint64_t Significand(const Real6& x) {
  return kHiddenBit | (x.fraction & kFractionMask);
}

// Builds the result from a rounded significand that may have carried into
// 2^40; below the smallest exponent the result is zero, above the largest the
// program stops.
constexpr Real6 Pack(bool negative, int e, std::uint64_t m) {
  if (m == kSignificandLimit) {
    m = kHiddenBit;
    ++e;
  }
  if (e < 1) return Real6{};
  if (e > kMaxExponent) RaiseRuntimeError(kOverflow);
  return Real6{static_cast<std::uint8_t>(e), m & kFractionMask, negative};
}

// Rounds v / 2^shift to the nearest integer, a half upward (the magnitude, so
// ties go away from zero).
template <class Wide>
constexpr Wide ShiftRounded(Wide v, int shift) {
  if (shift <= 0) return v << -shift;
  return (v + (Wide{1} << (shift - 1))) >> shift;
}

// The Real6 nearest to a non-zero integer.
template <class Wide>
constexpr Real6 RealFromWide(bool negative, Wide v) {
  int length = 0;
  for (Wide t = v; t != 0; t >>= 1) ++length;
  auto m = static_cast<std::uint64_t>(ShiftRounded(v, length - kSignificandBits));
  // An integer of `length` bits lies in [2^(length-1), 2^length), so m carries
  // the weight 2^(length - 40) and e - 168 = length - 40.
  return Pack(negative, kExponentBias - kSignificandBits + length, m);
}

template <class Wide>
Real6 MultiplyIn(const Real6& a, const Real6& b) {
  if (IsZero(a) || IsZero(b)) return Real6{};
  bool negative = a.negative != b.negative;
  // 2^78 <= p < 2^80: keep the top 40 of its 80 or 79 bits.
  Wide p = Wide{Significand(a)} * Significand(b);
  int e = a.exponent + b.exponent;
  int shift;
  if ((p >> 79) != 0) {
    shift = 40;
    e -= 128;
  } else {
    shift = 39;
    e -= 129;
  }
  return Pack(negative, e, static_cast<std::uint64_t>(ShiftRounded(p, shift)));
}

template <class Wide>
Real6 DivideIn(const Real6& a, const Real6& b) {
  if (IsZero(b)) RaiseRuntimeError(kDivideByZero);
  if (IsZero(a)) return Real6{};
  bool negative = a.negative != b.negative;
  std::uint64_t ma = Significand(a);
  std::uint64_t mb = Significand(b);
  // The dividend is scaled so that the quotient has 40 bits: [2^39, 2^40).
  Wide dividend;
  int e = a.exponent - b.exponent;
  if (ma >= mb) {
    dividend = Wide{ma} << 39;
    e += 129;
  } else {
    dividend = Wide{ma} << 40;
    e += 128;
  }
  auto m = static_cast<std::uint64_t>(dividend / mb);
  auto remainder = static_cast<std::uint64_t>(dividend % mb);
  if (2 * remainder >= mb) ++m;  // remainder < mb < 2^40: no overflow
  return Pack(negative, e, m);
}

}  // namespace real6_arith

#endif  // REAL6_REAL6_ARITH_H_
