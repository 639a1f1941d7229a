// SPDX-License-Identifier: MIT
#include "lib/real6/real6.h"

#include <cstdlib>

#include "lib/real6/real6_arith.h"
#include "lib/real6/uint128.h"

namespace {

using namespace real6_arith;

// The exact products and quotients need 128 bits: the compiler's own type
// where it has one, the portable one (the same bits) elsewhere.
#if defined(__SIZEOF_INT128__)
using Wide = unsigned __int128;
#else
using Wide = Uint128;
#endif

constexpr int kDigitCount = 12;
constexpr int kMaxShownDigits = 11;
// The scaled value 1 <= y < 10 is turned into digits as a fixed-point number with
// this many fraction bits; ten times the fraction still fits in 64 bits.
constexpr int kDigitFractionBits = 44;

RuntimeErrorHandler g_runtime_error_handler = nullptr;

// The Real6 nearest to 10^j for j = 0, 4, ..., 36. Up to 10^16 they are exact;
// beyond, the rounded values are what decimal scaling multiplies up from, so
// large and small numbers get the digits of this particular scaling.
constexpr int kPowerStep = 4;
constexpr std::array<Real6, 10> MakePowersOfTen() {
  std::array<Real6, 10> table{};
  Wide power = 1;
  for (auto& entry : table) {
    entry = RealFromWide(false, power);
    power *= 10000;
  }
  return table;
}
constexpr std::array<Real6, 10> kPowersOfTen = MakePowersOfTen();

constexpr Real6 kTen = RealFromWide(false, Wide{10});

// 10^n for 0 <= n <= 38, as digit generation scales by it.
Real6 PowerOfTen(int n) {
  Real6 t = kPowersOfTen[static_cast<std::size_t>(n / kPowerStep)];
  for (int i = n % kPowerStep; i > 0; --i) t = RealMultiply(t, kTen);
  return t;
}

int FloorDiv(int a, int b) {
  int q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Digits rounded to the number a form shows: digit[0..count) are d1.. of
// value digit * 10^(exponent10 - index); every other place is 0.
struct ShownDigits {
  std::uint8_t digit[kDigitCount] = {};
  int count = 0;
  int exponent10 = 0;
  int At(int place) const {
    int index = exponent10 - place;
    return index >= 0 && index < count ? digit[index] : 0;
  }
};

// Keeps `shown` digits (at most 11); only the first dropped digit decides the
// rounding. A value with no digit kept and no carry shows as zero.
ShownDigits RoundDigits(const RealDigits& digits, int shown) {
  ShownDigits out;
  out.exponent10 = digits.exponent10;
  if (shown < 0) return out;
  if (shown > kMaxShownDigits) shown = kMaxShownDigits;
  for (int i = 0; i < shown; ++i) out.digit[i] = digits.digit[i];
  out.count = shown;
  if (digits.digit[shown] < 5) return out;
  int i = shown - 1;
  while (i >= 0 && out.digit[i] == 9) out.digit[i--] = 0;
  if (i >= 0) {
    ++out.digit[i];
  } else {
    out.digit[0] = 1;
    out.count = 1;
    ++out.exponent10;
  }
  return out;
}

struct TextBuilder {
  NumberText text;
  void Put(char c) {
    if (text.length < sizeof text.chars) text.chars[text.length++] = c;
  }
  void PutDigit(int d) { Put(static_cast<char>('0' + d)); }
};

}  // namespace

Real6 RealMultiply(const Real6& a, const Real6& b) { return MultiplyIn<Wide>(a, b); }

Real6 RealDivide(const Real6& a, const Real6& b) { return DivideIn<Wide>(a, b); }

Real6 RealFromInteger(std::int64_t n) {
  if (n == 0) return Real6{};
  // Negating in unsigned arithmetic keeps INT64_MIN representable.
  auto magnitude = static_cast<std::uint64_t>(n);
  if (n < 0) magnitude = 0 - magnitude;
  return RealFromWide(n < 0, Wide{magnitude});
}

std::int32_t RoundReal(const Real6& x) {
  if (IsZero(x)) return 0;
  constexpr int kLimitExponent = 129 + 31;  // |x| >= 2^31 from here on
  if (x.exponent >= kLimitExponent) RaiseRuntimeError(kInvalidOperation);
  int shift = kExponentBias - x.exponent;  // at least 9
  std::uint64_t m = Significand(x);
  // floor(|x| + 1/2); with 42 or more fraction bits |x| < 1/4.
  std::uint64_t r =
      shift > kSignificandBits + 1 ? 0 : (m + (std::uint64_t{1} << (shift - 1))) >> shift;
  if (r >= (std::uint64_t{1} << 31)) RaiseRuntimeError(kInvalidOperation);
  auto magnitude = static_cast<std::int32_t>(r);
  return x.negative ? -magnitude : magnitude;
}

std::array<std::uint8_t, 6> RealToBytes(const Real6& x) {
  std::uint64_t bits = (x.fraction & kFractionMask) | (std::uint64_t{x.negative} << 39);
  std::array<std::uint8_t, 6> bytes{};
  bytes[0] = x.exponent;
  for (int i = 1; i < 6; ++i) {
    bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bits);
    bits >>= 8;
  }
  return bytes;
}

Real6 RealFromBytes(const std::array<std::uint8_t, 6>& bytes) {
  std::uint64_t bits = 0;
  for (int i = 5; i >= 1; --i) bits = (bits << 8) | bytes[static_cast<std::size_t>(i)];
  return Real6{bytes[0], bits & kFractionMask, (bits >> 39) != 0};
}

RealDigits GenerateDigits(const Real6& x) {
  RealDigits out;
  if (IsZero(x)) return out;
  // log10(2) ~ 77/256: a first guess at the decimal exponent from the binary
  // one; 10^39 would overflow, so the smallest exponents start from 10^38.
  int k = FloorDiv((x.exponent - 128) * 77 + 5, 256);
  if (k == -39) k = -38;
  Real6 y = x;
  y.negative = false;
  Real6 t = PowerOfTen(k < 0 ? -k : k);
  y = k <= 0 ? RealMultiply(y, t) : RealDivide(y, t);
  if (y.exponent < 129) {  // y < 1
    y = RealMultiply(y, kTen);
    --k;
  }
  // 1 <= y < 10: e is 129 to 132 and y * 2^44 = m * 2^(e - 124) is an integer.
  std::uint64_t fixed = Significand(y) << (y.exponent - (kExponentBias - kDigitFractionBits));
  constexpr std::uint64_t kFractionPart = (std::uint64_t{1} << kDigitFractionBits) - 1;
  for (auto& d : out.digit) {
    d = static_cast<std::uint8_t>(fixed >> kDigitFractionBits);
    fixed = (fixed & kFractionPart) * 10;
  }
  out.exponent10 = k;
  return out;
}

NumberText FixedText(const Real6& value, int decimals) {
  if (decimals < 0) decimals = 0;
  if (decimals > kMaxShownDigits) decimals = kMaxShownDigits;
  RealDigits digits = GenerateDigits(value);
  ShownDigits shown = RoundDigits(digits, decimals + digits.exponent10 + 1);
  TextBuilder out;
  if (!IsZero(value) && value.negative) out.Put('-');
  if (shown.exponent10 < 0) {
    out.Put('0');
  } else {
    for (int place = shown.exponent10; place >= 0; --place) out.PutDigit(shown.At(place));
  }
  if (decimals > 0) {
    out.Put('.');
    for (int place = -1; place >= -decimals; --place) out.PutDigit(shown.At(place));
  }
  return out.text;
}

NumberText ScientificText(const Real6& value) {
  ShownDigits shown = RoundDigits(GenerateDigits(value), kMaxShownDigits);
  if (IsZero(value)) shown.exponent10 = 0;
  TextBuilder out;
  out.Put(!IsZero(value) && value.negative ? '-' : ' ');
  out.PutDigit(shown.At(shown.exponent10));
  out.Put('.');
  for (int i = 1; i < kMaxShownDigits; ++i) out.PutDigit(shown.At(shown.exponent10 - i));
  out.Put('E');
  int k = shown.exponent10;
  out.Put(k < 0 ? '-' : '+');
  if (k < 0) k = -k;
  out.PutDigit(k / 10);
  out.PutDigit(k % 10);
  return out.text;
}

NumberText IntegerText(std::int64_t value) {
  NumberText text;
  char digits[24];
  int n = 0;
  // The magnitude as unsigned, so that INT64_MIN needs no special case.
  std::uint64_t magnitude =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude > 0);
  if (value < 0) text.chars[text.length++] = '-';
  while (n > 0) text.chars[text.length++] = digits[--n];
  return text;
}

void SetRuntimeErrorHandler(RuntimeErrorHandler handler) { g_runtime_error_handler = handler; }

void RaiseRuntimeError(int code) {
#if defined(__GNUC__) || defined(__clang__)
  const void* location = __builtin_return_address(0);
#else
  const void* location = nullptr;  // no portable way to name the caller
#endif
  if (g_runtime_error_handler != nullptr) g_runtime_error_handler(code, location);
  std::_Exit(code);
}
