// SPDX-License-Identifier: MIT
#include "lib/real6/real6.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <set>
#include <string>
#include <utility>

#include "lib/real6/uint128.h"

// 128-bit values in failures, as hexadecimal.
void PrintTo(const Uint128& x, std::ostream* os) {
  // The text needs 35 characters with its terminator: "0x", two zero-padded halves of 16 digits,
  // and the null. The padding keeps a low half with leading zeros in its proper place.
  char text[40];
  std::snprintf(text, sizeof text, "0x%016llx%016llx", static_cast<unsigned long long>(x.high()),
                static_cast<unsigned long long>(x.low()));
  *os << text;
}

namespace {

using Wide = Uint128;
using Bytes = std::array<std::uint8_t, 6>;

Real6 R(std::int64_t n) { return RealFromInteger(n); }
// Integers up to 2^40 convert exactly, so for such operands the quotient carries a single
// rounding, the one done by RealDivide.
Real6 Div(std::int64_t a, std::int64_t b) { return RealDivide(R(a), R(b)); }
// Two roundings happen here, first the quotient and then the product, and the order matters. 2 of
// 8000 is 0.025 on paper, but the rounded quotient times 100 falls just below it and prints as
// 0.02.
Real6 Percent(std::int64_t done, std::int64_t total) {
  return RealMultiply(Div(done, total), R(100));
}
// 2^p, p from -128 to 126.
Real6 PowerOfTwo(int p) { return Real6{static_cast<std::uint8_t>(129 + p), 0, false}; }

std::string Fixed(const Real6& x, int decimals = 2) {
  return std::string(FixedText(x, decimals).view());
}
std::string Scientific(const Real6& x) { return std::string(ScientificText(x).view()); }

// Holds for non-zero values only: a zero would still be given the leading bit and come out as
// 2^39.
std::uint64_t Significand(const Real6& x) { return (std::uint64_t{1} << 39) | x.fraction; }

// The value of a Real6 that holds an integer, with its sign: (negative, |x|).
std::pair<bool, Wide> IntegerValue(const Real6& x) {
  // Zero has to leave first because Significand would give it a leading 1. The sign is reported as
  // false whatever the field says.
  if (x.exponent == 0) return {false, 0};
  // The value is m * 2^(exponent - 168). For 1 the exponent is 129, so the shift is -39 and m =
  // 2^39 moves down to 1.
  int shift = x.exponent - 168;
  Wide m = Significand(x);
  if (shift < 0) {
    // The bits about to be shifted out must all be zero. A fraction marks the test as failed, yet
    // the function still returns the truncated value. For integers of magnitude 1 or more the
    // right shift is at most 39, well inside the range Uint128 accepts.
    EXPECT_EQ(m & ((Wide{1} << -shift) - 1), 0u) << "not an integer";
    return {x.negative, m >> -shift};
  }
  return {x.negative, m << shift};
}

std::pair<bool, Wide> Signed(std::int64_t n) {
  auto magnitude = static_cast<std::uint64_t>(n);
  // The magnitude is negated as an unsigned value, because the smallest int64 has no positive
  // counterpart. Its bits read as 2^63, and 0 - 2^63 wraps to 2^63 again.
  return {n < 0, n < 0 ? 0 - magnitude : magnitude};
}

std::string DigitString(const RealDigits& d) {
  std::string s;
  for (std::uint8_t digit : d.digit) s += static_cast<char>('0' + digit);
  return s;
}

TEST(Real6Test, ByteLayout) {
  EXPECT_EQ(RealToBytes(R(1)), (Bytes{0x81, 0, 0, 0, 0, 0}));
  // 63 is 1.96875 * 2^5, so the exponent is 129 + 5 = 0x86. The five ones behind the leading bit
  // fill the top of the fraction, just below the sign, which makes the last byte 0x7C.
  EXPECT_EQ(RealToBytes(R(63)), (Bytes{0x86, 0, 0, 0, 0, 0x7C}));
  EXPECT_EQ(RealToBytes(R(100)), (Bytes{0x87, 0, 0, 0, 0, 0x48}));
  EXPECT_EQ(RealToBytes(R(-1)), (Bytes{0x81, 0, 0, 0, 0, 0x80}));
  EXPECT_EQ(RealToBytes(R(0)), (Bytes{0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(RealToBytes(R((std::int64_t{1} << 40) - 1)),
            (Bytes{0xA8, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}));
  for (Real6 x : {R(63), R(-100), Div(63, 68), Div(-1, 3)}) {
    Real6 back = RealFromBytes(RealToBytes(x));
    EXPECT_EQ(back.exponent, x.exponent);
    EXPECT_EQ(back.fraction, x.fraction);
    EXPECT_EQ(back.negative, x.negative);
  }
}

TEST(Real6Test, RealFromIntegerIsExactUpTo2To40) {
  for (int bits = 1; bits <= 40; ++bits) {
    std::int64_t top = std::int64_t{1} << (bits - 1);
    std::int64_t all = (top << 1) - 1;
    // For each length the patterns are the leading bit alone, all ones, alternating bits, and both
    // end bits, so a bit lost at either end or in the middle shows up.
    for (std::int64_t n : {top, all, top | (0x5555555555 & (top - 1)), top | 1}) {
      EXPECT_EQ(IntegerValue(R(n)), Signed(n)) << n;
      EXPECT_EQ(IntegerValue(R(-n)), Signed(-n)) << -n;
    }
  }
  // 2^40 has 41 bits, but the one dropped is zero, so the conversion is still exact.
  std::int64_t limit = std::int64_t{1} << 40;
  EXPECT_EQ(IntegerValue(R(limit)), Signed(limit));
  EXPECT_EQ(IntegerValue(R(-limit)), Signed(-limit));
}

TEST(Real6Test, RealFromIntegerRoundsBeyond40BitsHalvesAwayFromZero) {
  constexpr std::int64_t k40 = std::int64_t{1} << 40;
  constexpr std::int64_t k41 = std::int64_t{1} << 41;
  // The largest value below 2^63 with 40 significant bits: 63-bit integers lose 23 bits, so their
  // neighbours lie 2^23 apart. The power is subtracted before 1 is added because 2^63 itself does
  // not fit in int64.
  constexpr std::int64_t k63m23 =
      std::numeric_limits<std::int64_t>::max() - (std::int64_t{1} << 23) + 1;  // 2^63 - 2^23
  const Wide k63 = Wide{1} << 63;
  struct Case {
    std::int64_t n;
    bool negative;
    Wide expected;
  } cases[] = {
      {k40 + 1, false, k40 + 2},  // tie
      {k41 + 1, false, k41},      // a quarter: down
      {k41 + 2, false, k41 + 4},  // tie
      {k41 + 3, false, k41 + 4},
      {k41 + 6, false, k41 + 8},  // tie
      {-(k41 + 2), true, k41 + 4},
      {-(k41 + 1), true, k41},
      {std::numeric_limits<std::int64_t>::max(), false, k63},  // carries into a new top bit
      {std::numeric_limits<std::int64_t>::min(), true, k63},
      {k63m23 - (std::int64_t{1} << 22) - 1, false, static_cast<Wide>(k63m23) - (Wide{1} << 23)},
      {k63m23 - (std::int64_t{1} << 22), false,
       static_cast<Wide>(k63m23)},  // tie at the top of the range
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IntegerValue(R(c.n)), std::make_pair(c.negative, c.expected)) << c.n;
  }
}

// Each factor fits in 40 bits and converts exactly, so any difference from the true product comes
// from the one rounding in RealMultiply. The last case shows that a zero product drops the sign of
// its factors.
TEST(Real6Test, ProductsRoundOnceHalvesAwayFromZero) {
  struct Case {
    std::int64_t a, b;
    bool negative;
    Wide expected;
  } cases[] = {
      // 2^40 + 1 = 257 * 4278255361; the significands' product has 79 bits.
      {257, 4278255361, false, (Wide{1} << 40) + 2},
      {-257, 4278255361, true, (Wide{1} << 40) + 2},
      // 1155000000003 = 3 * 385000000001; here it has 80 bits.
      {3, 385000000001, false, 1155000000004},
      {3, -385000000001, true, 1155000000004},
      {-3, -385000000001, false, 1155000000004},
      // 43-bit products, three bits dropped: 001 goes down, 111 up, 011 down.
      {5, 879609302221, false, 4398046511104},
      {5, 879609302227, false, 4398046511136},
      {5, 879609302223, false, 4398046511112},
      // 5 * 219902325555 = 2^40 - 1: exact.
      {5, 219902325555, false, (Wide{1} << 40) - 1},
      {-7, 0, false, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IntegerValue(RealMultiply(R(c.a), R(c.b))), std::make_pair(c.negative, c.expected))
        << c.a << " * " << c.b;
  }
}

TEST(Real6Test, QuotientsRoundToNearest) {
  // 2^42 / 7 = 628292358729.14: down; 2^41 / 3 = 733007751850.67: up.
  Real6 seventh = Div(1, 7);
  // The significand of 1 is smaller than that of 7, so the dividend is shifted by 40 rather than
  // 39, giving 2^79 / (7 * 2^37) = 2^42 / 7. The exponent is then 129 - 131 + 128 = 126, or 0x7E.
  EXPECT_EQ(Significand(seventh), 628292358729u);
  EXPECT_EQ(seventh.exponent, 0x7E);
  Real6 two_thirds = Div(-2, 3);
  EXPECT_EQ(Significand(two_thirds), 733007751851u);
  EXPECT_EQ(two_thirds.exponent, 0x80);
  EXPECT_TRUE(two_thirds.negative);
  EXPECT_EQ(RealToBytes(Div(0, 5)), (Bytes{0, 0, 0, 0, 0, 0}));
  // A quotient of two 40-bit significands is never exactly halfway between two
  // 40-bit values, so exact quotients are the ones to check beyond that.
  EXPECT_EQ(IntegerValue(Div(1155000000004, 4)), std::make_pair(false, Wide{288750000001}));
}

TEST(Real6Test, ExactSmallQuotientsAndRoundReal) {
  Real6 scale = Div(63, 64);  // 0.984375 exactly
  EXPECT_EQ(RealToBytes(scale), (Bytes{0x80, 0, 0, 0, 0, 0x7C}));
  Real6 product = RealMultiply(R(32), scale);  // 31.5 exactly
  // 31.5 reached by a product and by a quotient must have identical bytes, which holds because
  // both results are exact.
  EXPECT_EQ(RealToBytes(product), RealToBytes(Div(63, 2)));
  struct Case {
    Real6 x;
    std::int32_t rounded;
  } cases[] = {
      {product, 32},
      {Div(-1, 2), -1},
      {Div(4999, 10000), 0},
      {Div(1, 2), 1},
      {Div(5, 2), 3},
      {Div(-5, 2), -3},
      {RealMultiply(R(15), Div(63, 30)), 31},  // 63/30 lies below 2.1 in the type
      {R(0), 0},
      {PowerOfTwo(-128), 0},
      {R(2147483647), 2147483647},
      {R(-2147483647), -2147483647},
      {Div(4294967293, 2), 2147483647},  // 2147483646.5
  };
  for (const Case& c : cases) EXPECT_EQ(RoundReal(c.x), c.rounded) << Scientific(c.x);
}

// The sign survives when the kept digits are all zero, as in -0.00, and a carry can add an integer
// digit, as when 9.996 becomes 10.00.
TEST(Real6Test, FixedFormExamples) {
  struct Case {
    Real6 x;
    const char* text;
  } cases[] = {
      {R(0), "0.00"},
      {Div(25, 2), "12.50"},
      {R(100), "100.00"},
      {Div(1, 8), "0.13"},
      {Div(4, 1000), "0.00"},
      {Div(5, 1000), "0.01"},
      {Div(9996, 1000), "10.00"},
      {Div(-1, 1000), "-0.00"},
  };
  for (const Case& c : cases) EXPECT_EQ(Fixed(c.x), c.text) << Scientific(c.x);
}

// At most 11 significant digits are printed, the twelfth serving to round them. The largest int64
// therefore shows 92233720369 followed by zeros.
TEST(Real6Test, FixedFormOtherDecimals) {
  struct Case {
    Real6 x;
    int decimals;
    const char* text;
  } cases[] = {
      {R(12345), 0, "12345"},
      {Div(1, 2), 0, "1"},  // no digit kept, the dropped 5 makes it 1
      {Div(1, 8), 0, "0"},
      {Div(-1, 8), 0, "-0"},
      {Div(-1, 8), 1, "-0.1"},
      {Div(63, 68), 11, "0.92647058823"},
      {Div(63, 68), 40, "0.92647058823"},
      {Div(1, 3000), 5, "0.00033"},
      {R(std::numeric_limits<std::int64_t>::max()), 2, "9223372036900000000.00"},
      {R(-1), 3, "-1.000"},
  };
  for (const Case& c : cases) EXPECT_EQ(Fixed(c.x, c.decimals), c.text) << Scientific(c.x);
}

TEST(Real6Test, PercentageExamples) {
  struct Case {
    std::int64_t done, total;
    const char* text;
  } cases[] = {
      {1, 3, "33.33"},          {2, 3, "66.67"},     {1, 7, "14.29"},
      {10, 8000, "0.13"},       {2, 8000, "0.02"},   {54, 8000, "0.67"},
      {19999, 20000, "100.00"}, {1, 100001, "0.00"}, {1, 1, "100.00"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Fixed(Percent(c.done, c.total)), c.text) << c.done << "/" << c.total;
}

TEST(Real6Test, ScientificFormExamples) {
  struct Case {
    std::int64_t n;
    const char* text;
  } cases[] = {
      {256, " 2.4609375000E-01"},  {255, " 2.4705882353E-01"}, {128, " 4.9218750000E-01"},
      {86, " 7.3255813954E-01"},   {68, " 9.2647058823E-01"},  {64, " 9.8437500000E-01"},
      {10, " 6.3000000000E+00"},   {2, " 3.1500000000E+01"},   {1, " 6.3000000000E+01"},
      {-254, "-2.4803149606E-01"},
  };
  for (const Case& c : cases) EXPECT_EQ(Scientific(Div(63, c.n)), c.text) << c.n;
  EXPECT_EQ(Scientific(R(0)), " 0.0000000000E+00");
  EXPECT_EQ(Scientific(R(100)), " 1.0000000000E+02");
  EXPECT_EQ(Scientific(R(-1)), "-1.0000000000E+00");
  EXPECT_EQ(Scientific(R(999999999999)), " 1.0000000000E+12");  // the carry runs past d1
  // Exponent 1 with an empty fraction is the smallest non-zero magnitude the type holds.
  EXPECT_EQ(Scientific(PowerOfTwo(-128)), " 2.9387358771E-39");
}

TEST(Real6Test, DigitsAreThoseOfTheScaledValue) {
  struct Case {
    Real6 x;
    const char* digits;
    int exponent10;
  } cases[] = {
      {Div(63, 68), "926470588234", -1},
      {Percent(2, 8000), "249999999999", -2},
      {Percent(19999, 20000), "999950000000", 1},
      {R(0), "000000000000", 0},
      {R(-1), "100000000000", 0},
  };
  for (const Case& c : cases) {
    RealDigits d = GenerateDigits(c.x);
    EXPECT_EQ(DigitString(d), c.digits);
    EXPECT_EQ(d.exponent10, c.exponent10);
  }
}

// Every exponent, smallest and largest significand: the scaling lands in
// [1, 10) and the digits stay close to the value.
TEST(Real6Test, DigitsForEveryExponent) {
  // Exponent 0 is left out because it means zero, whose first digit is 0 and would fail the check
  // on d1.
  for (int e = 1; e <= 255; ++e) {
    for (std::uint64_t fraction :
         {std::uint64_t{0}, (std::uint64_t{1} << 39) - 1, std::uint64_t{0x2AAAAAAAAA}}) {
      // Even exponents get the negative sign, so both signs are covered without another loop.
      Real6 x{static_cast<std::uint8_t>(e), fraction, e % 2 == 0};
      RealDigits d = GenerateDigits(x);
      ASSERT_GE(d.digit[0], 1) << e;
      ASSERT_LE(d.digit[0], 9) << e;
      long double shown = 0;
      for (std::uint8_t digit : d.digit) {
        ASSERT_LE(digit, 9);
        shown = shown * 10 + digit;
      }
      // The twelve digits were gathered as one integer in which d1 weighs 10^11, hence the 11
      // taken from the exponent. For 63/68 that is 926470588234 * 10^(-1 - 11).
      shown *= std::pow(10.0L, d.exponent10 - 11);
      long double exact = std::ldexp(static_cast<long double>(Significand(x)), e - 168);
      // One unit in the twelfth digit is at most 1e-11 of the value, so this tolerance leaves room
      // for some error from the scaling as well.
      EXPECT_NEAR(static_cast<double>(shown / exact), 1.0, 1e-10) << e << " " << fraction;
      EXPECT_EQ(ScientificText(x).length, 17);
      std::string fixed = Fixed(x, 11);
      EXPECT_EQ(fixed[0] == '-', x.negative);
      // The largest magnitude is just under 2^127, about 1.7 * 10^38, which has 39 integer digits.
      EXPECT_LE(fixed.size(), 1 + 39 + 1 + 11u);  // sign, 39 integer digits at most, point, places
    }
  }
}

// The level-map products d * (63 / n): a half-integer goes up unless 63 / n
// lies just below its exact value in the type, which happens for these pairs.
TEST(Real6Test, LevelProductsRoundLikeTheIntegerRule) {
  const std::set<std::pair<int, int>> one_less = {
      {30, 15},   {30, 25},   {54, 27},   {54, 51},   {60, 30},   {60, 50},   {106, 53},
      {108, 54},  {108, 102}, {120, 60},  {120, 100}, {162, 81},  {162, 153}, {194, 97},
      {202, 101}, {212, 106}, {216, 108}, {216, 204}, {240, 120}, {240, 200},
  };
  int exceptions = 0;
  for (int n = 1; n <= 256; ++n) {
    Real6 scale = Div(63, n);
    for (int d = 0; d < n; ++d) {
      // This is 63 * d / n rounded with halves upward, in integers: floor((126d + n) / 2n). For n
      // = 30 and d = 15 it gives 1920 / 60 = 32, but 63 / 30 is held slightly low, so the real
      // product rounds to 31 and the pair is in the table.
      int expected = (126 * d + n) / (2 * n);
      if (one_less.count({n, d}) != 0) {
        --expected;
        ++exceptions;
      }
      EXPECT_EQ(RoundReal(RealMultiply(R(d), scale)), expected) << n << " " << d;
    }
  }
  // Confirms that the loops reached every pair in the table; an entry with d >= n or n above 256
  // would otherwise go unnoticed.
  EXPECT_EQ(exceptions, 20);
}

TEST(Real6Test, UnderflowGivesZero) {
  // The exponents are 29 + 29 - 129 = -71, below 1, so Pack returns zero instead of raising an
  // error. The product of two 2^-64 values lands on 65 + 65 - 129 = 1, the last exponent that
  // fits.
  EXPECT_EQ(RealMultiply(PowerOfTwo(-100), PowerOfTwo(-100)).exponent, 0);
  EXPECT_EQ(RealDivide(PowerOfTwo(-100), PowerOfTwo(100)).exponent, 0);
  EXPECT_EQ(RealMultiply(PowerOfTwo(-64), PowerOfTwo(-64)).exponent, 1);  // 2^-128 still fits
}

TEST(Real6Test, IntegerText) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0"},
      {17, "17"},
      {-42, "-42"},
      {-2147483648LL, "-2147483648"},
      {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(IntegerText(value).view(), text);
}

// No handler is installed here, so the process ends with the error code as its exit status. Each
// statement runs in a child process, which lets the test go on after it.
TEST(Real6DeathTest, ErrorsStopTheProgram) {
  EXPECT_EXIT(RealDivide(R(1), R(0)), testing::ExitedWithCode(200), "");
  // The divisor is tested before the dividend, so 0 / 0 is a division by zero and not a zero
  // result.
  EXPECT_EXIT(RealDivide(R(0), R(0)), testing::ExitedWithCode(200), "");
  // The exponent would be 229 + 229 - 129 = 329, above the limit of 255.
  EXPECT_EXIT(RealMultiply(PowerOfTwo(100), PowerOfTwo(100)), testing::ExitedWithCode(205), "");
  EXPECT_EXIT(RealDivide(PowerOfTwo(100), PowerOfTwo(-100)), testing::ExitedWithCode(205), "");
  EXPECT_EXIT(RoundReal(R(std::int64_t{1} << 31)), testing::ExitedWithCode(207), "");
  // The accepted range is symmetric: -2^31 is refused although an int32 could hold it.
  EXPECT_EXIT(RoundReal(R(-(std::int64_t{1} << 31))), testing::ExitedWithCode(207), "");
  // The range applies to the rounded result: this half goes up to 2^31, whereas 2147483646.5 in
  // the earlier test still rounds to an accepted value.
  EXPECT_EXIT(RoundReal(Div(4294967295, 2)), testing::ExitedWithCode(207), "");  // 2147483647.5
}

}  // namespace
