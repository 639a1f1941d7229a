// SPDX-License-Identifier: MIT
// Real6: the 6-byte software real in which NORMIFY computes its scale, its
// level map and its percentages, and the number texts the console prints:
// integers, and reals in their fixed and scientific forms. Depends on nothing.
//
// Layout, least significant bit first: 8-bit exponent e, 39-bit fraction f,
// sign bit. Stored as six bytes the exponent is the first byte and the sign is
// the top bit of the last. e == 0 is the value zero whatever the other bits;
// otherwise the value is (-1)^sign * m * 2^(e - 168), m = 2^39 + f (40 bits,
// top bit set). Products and quotients are computed exactly in wide integers
// and rounded once to 40 bits, to the nearest, ties away from zero.
//
// Overflow, a zero divisor and an out-of-range RoundReal stop the program with
// runtime errors 205, 200 and 207: the installed handler is told the code and
// the code address that raised it (the frame that runs the tools,
// programs/tool, installs one at their start that reports it and ends the
// program); with none, or should it return, the process exits with the code.
#ifndef REAL6_REAL6_H_
#define REAL6_REAL6_H_

#include <array>
#include <cstdint>
#include <string_view>

struct Real6 {
  std::uint8_t exponent = 0;   // 0: the value zero
  std::uint64_t fraction = 0;  // the 39 bits behind the implied leading 1
  bool negative = false;
};

// Exact up to 2^40 in magnitude; beyond, rounded to 40 bits (nearest, ties
// away from zero).
Real6 RealFromInteger(std::int64_t n);
Real6 RealMultiply(const Real6& a, const Real6& b);
Real6 RealDivide(const Real6& a, const Real6& b);
// Nearest integer, halves away from zero.
std::int32_t RoundReal(const Real6& x);

std::array<std::uint8_t, 6> RealToBytes(const Real6& x);
Real6 RealFromBytes(const std::array<std::uint8_t, 6>& bytes);

// Twelve decimal digits d1..d12 and the decimal exponent k, |x| ~ d1.d2..d12
// * 10^k, produced by scaling in the type itself (so the digits are those of
// the scaled value, not always the exact expansion).
struct RealDigits {
  std::uint8_t digit[12] = {};
  int exponent10 = 0;
};
RealDigits GenerateDigits(const Real6& x);

// A number's text without any padding; long enough for every Real6 in either
// form and for every 64-bit integer.
struct NumberText {
  char chars[64] = {};
  std::uint8_t length = 0;
  std::string_view view() const { return {chars, length}; }
};

// Decimal digits, "-" before a negative value: -9223372036854775808 whole.
NumberText IntegerText(std::int64_t value);
// Fixed form with `decimals` places (0 to 11; more acts as 11, fewer as 0).
NumberText FixedText(const Real6& value, int decimals);
// Scientific form, always 17 characters: ' 9.2647058823E-01'.
NumberText ScientificText(const Real6& value);

// The handler of the runtime errors above. The tools' frame installs the one
// that ends the program (tool::ReportRuntimeError: the console shut down,
// "Runtime error NNN at ADDR." on standard output, exit with the code).
using RuntimeErrorHandler = void (*)(int code, const void* location);
void SetRuntimeErrorHandler(RuntimeErrorHandler handler);
[[noreturn]] void RaiseRuntimeError(int code);

#endif  // REAL6_REAL6_H_
