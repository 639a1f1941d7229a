// SPDX-License-Identifier: MIT
// Uint128 against known values everywhere, and against the compiler's
// unsigned __int128 where it has one; the Real6 arithmetic on both types
// giving the same bits.
#include "lib/real6/uint128.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "lib/real6/real6_arith.h"

namespace {

constexpr std::uint64_t kAllOnes = ~std::uint64_t{0};

void ExpectHalves(Uint128 x, std::uint64_t high, std::uint64_t low) {
  EXPECT_EQ(x.high(), high);
  EXPECT_EQ(x.low(), low);
}

TEST(Uint128Test, KnownValues) {
  // (2^64 - 1)^2 = 2^128 - 2^65 + 1.
  ExpectHalves(Uint128{kAllOnes} * kAllOnes, kAllOnes - 1, 1);
  ExpectHalves(Uint128{kAllOnes} + 1, 1, 0);
  ExpectHalves(Uint128{1, 0} - 1, 0, kAllOnes);
  ExpectHalves(Uint128{0} - 1, kAllOnes, kAllOnes);  // wraps as unsigned types do
  ExpectHalves(Uint128{1} << 127, std::uint64_t{1} << 63, 0);
  ExpectHalves(Uint128{1} << 64, 1, 0);
  ExpectHalves(Uint128{0x8000000000000001u, 3} >> 1, 0x4000000000000000u, 0x8000000000000001u);
  ExpectHalves(Uint128{5, 7} >> 64, 0, 5);
  ExpectHalves(Uint128{5, 7} << 0, 5, 7);
  // 10^36 = 10^18 * 10^18; divided back, and with a remainder.
  const Uint128 e18{1000000000000000000u};
  const Uint128 e36 = e18 * e18;
  ExpectHalves(e36, 0x00c097ce7bc90715u, 0xb34b9f1000000000u);
  ExpectHalves(e36 / e18, 0, 1000000000000000000u);
  ExpectHalves((e36 + 12345) % e18, 0, 12345);
  // A divisor above 2^127: the remainder's shift leaves 128 bits.
  const Uint128 big{0x8000000000000000u, 1};
  ExpectHalves(Uint128{kAllOnes, kAllOnes} / big, 0, 1);
  ExpectHalves(Uint128{kAllOnes, kAllOnes} % big, 0x7FFFFFFFFFFFFFFFu, kAllOnes - 1);
  EXPECT_TRUE(Uint128(1, 0) > Uint128(kAllOnes));
  EXPECT_TRUE(Uint128(0, 2) < Uint128(1, 1));
  EXPECT_FALSE(static_cast<bool>(Uint128{}));
}

#if defined(__SIZEOF_INT128__)
using Native = unsigned __int128;

Native ToNative(Uint128 x) { return (Native{x.high()} << 64) | x.low(); }

// Random values of every length, so that carries cross the halves.
Uint128 RandomValue(std::mt19937_64& random) {
  const Uint128 x{random(), random()};
  return x >> static_cast<int>(random() % 128);
}

TEST(Uint128Test, AgreesWithTheCompilersType) {
  std::mt19937_64 random(7);
  for (int i = 0; i < 20000; ++i) {
    const Uint128 a = RandomValue(random), b = RandomValue(random);
    const Native na = ToNative(a), nb = ToNative(b);
    const int s = static_cast<int>(random() % 128);
    ASSERT_EQ(ToNative(a + b), na + nb);
    ASSERT_EQ(ToNative(a - b), na - nb);
    ASSERT_EQ(ToNative(a * b), na * nb);
    ASSERT_EQ(ToNative(a << s), na << s);
    ASSERT_EQ(ToNative(a >> s), na >> s);
    ASSERT_EQ(a < b, na < nb);
    if (b) {
      ASSERT_EQ(ToNative(a / b), na / nb);
      ASSERT_EQ(ToNative(a % b), na % nb);
    }
  }
}

Real6 RandomReal(std::mt19937_64& random) {
  return Real6{static_cast<std::uint8_t>(random()), random() & real6_arith::kFractionMask,
               (random() & 1) != 0};
}

bool SameBits(const Real6& a, const Real6& b) {
  return a.exponent == b.exponent && a.fraction == b.fraction && a.negative == b.negative;
}

// Exponents that would overflow stop the program, so they are kept in range.
TEST(Real6ArithTest, BothTypesGiveTheSameBits) {
  std::mt19937_64 random(11);
  for (int i = 0; i < 20000; ++i) {
    Real6 a = RandomReal(random), b = RandomReal(random);
    a.exponent = static_cast<std::uint8_t>(96 + a.exponent % 64);
    b.exponent = static_cast<std::uint8_t>(96 + b.exponent % 64);
    ASSERT_TRUE(
        SameBits(real6_arith::MultiplyIn<Uint128>(a, b), real6_arith::MultiplyIn<Native>(a, b)));
    ASSERT_TRUE(
        SameBits(real6_arith::DivideIn<Uint128>(a, b), real6_arith::DivideIn<Native>(a, b)));
    const Uint128 v = RandomValue(random) | 1;
    ASSERT_TRUE(SameBits(real6_arith::RealFromWide(false, v >> 20),
                         real6_arith::RealFromWide(false, ToNative(v >> 20))));
  }
}
#endif  // __SIZEOF_INT128__

}  // namespace
