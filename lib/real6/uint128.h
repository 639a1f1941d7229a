// SPDX-License-Identifier: MIT
// Uint128: a 128-bit unsigned integer in two 64-bit halves, with the
// operators of the built-in unsigned types (wrapping modulo 2^128), for the
// exact products and quotients of Real6 on compilers that have no 128-bit
// integer. Where the compiler has one (unsigned __int128), Real6 uses it
// instead; the tests check that both give the same bits.
#ifndef REAL6_UINT128_H_
#define REAL6_UINT128_H_

#include <cstdint>

class Uint128 {
 public:
  constexpr Uint128(std::uint64_t low = 0) : high_(0), low_(low) {}
  constexpr Uint128(std::uint64_t high, std::uint64_t low) : high_(high), low_(low) {}

  constexpr std::uint64_t high() const { return high_; }
  constexpr std::uint64_t low() const { return low_; }
  constexpr explicit operator std::uint64_t() const { return low_; }
  constexpr explicit operator bool() const { return (high_ | low_) != 0; }

  friend constexpr bool operator==(Uint128 a, Uint128 b) {
    return a.high_ == b.high_ && a.low_ == b.low_;
  }
  friend constexpr bool operator<(Uint128 a, Uint128 b) {
    return a.high_ != b.high_ ? a.high_ < b.high_ : a.low_ < b.low_;
  }
  friend constexpr bool operator>(Uint128 a, Uint128 b) { return b < a; }
  friend constexpr bool operator<=(Uint128 a, Uint128 b) { return !(b < a); }
  friend constexpr bool operator>=(Uint128 a, Uint128 b) { return !(a < b); }

  friend constexpr Uint128 operator+(Uint128 a, Uint128 b) {
    const std::uint64_t low = a.low_ + b.low_;
    return {a.high_ + b.high_ + (low < a.low_ ? 1u : 0u), low};
  }
  friend constexpr Uint128 operator-(Uint128 a, Uint128 b) {
    return {a.high_ - b.high_ - (a.low_ < b.low_ ? 1u : 0u), a.low_ - b.low_};
  }
  // The low 128 bits of the product, from 32-bit pieces of the low halves.
  friend constexpr Uint128 operator*(Uint128 a, Uint128 b) {
    constexpr std::uint64_t kHalf = 0xFFFFFFFFu;
    const std::uint64_t a0 = a.low_ & kHalf, a1 = a.low_ >> 32;
    const std::uint64_t b0 = b.low_ & kHalf, b1 = b.low_ >> 32;
    const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const std::uint64_t middle = (p00 >> 32) + (p01 & kHalf) + (p10 & kHalf);
    const std::uint64_t low = (middle << 32) | (p00 & kHalf);
    const std::uint64_t high =
        p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32) + a.high_ * b.low_ + a.low_ * b.high_;
    return {high, low};
  }
  friend constexpr Uint128 operator&(Uint128 a, Uint128 b) {
    return {a.high_ & b.high_, a.low_ & b.low_};
  }
  friend constexpr Uint128 operator|(Uint128 a, Uint128 b) {
    return {a.high_ | b.high_, a.low_ | b.low_};
  }
  friend constexpr Uint128 operator^(Uint128 a, Uint128 b) {
    return {a.high_ ^ b.high_, a.low_ ^ b.low_};
  }
  // Shifts by 0 to 127 bits, as for the built-in types.
  friend constexpr Uint128 operator<<(Uint128 a, int s) {
    if (s == 0) return a;
    if (s >= 64) return {a.low_ << (s - 64), 0};
    return {(a.high_ << s) | (a.low_ >> (64 - s)), a.low_ << s};
  }
  friend constexpr Uint128 operator>>(Uint128 a, int s) {
    if (s == 0) return a;
    if (s >= 64) return {0, a.high_ >> (s - 64)};
    return {a.high_ >> s, (a.low_ >> s) | (a.high_ << (64 - s))};
  }
  // Quotient and remainder by shift and subtract; b is not 0. A remainder
  // that leaves 128 bits when shifted is above b, and the subtraction wraps
  // back into range.
  friend constexpr Uint128 operator/(Uint128 a, Uint128 b) { return DivMod(a, b, nullptr); }
  friend constexpr Uint128 operator%(Uint128 a, Uint128 b) {
    Uint128 r;
    DivMod(a, b, &r);
    return r;
  }

  constexpr Uint128& operator+=(Uint128 b) { return *this = *this + b; }
  constexpr Uint128& operator-=(Uint128 b) { return *this = *this - b; }
  constexpr Uint128& operator*=(Uint128 b) { return *this = *this * b; }
  constexpr Uint128& operator<<=(int s) { return *this = *this << s; }
  constexpr Uint128& operator>>=(int s) { return *this = *this >> s; }

 private:
  static constexpr Uint128 DivMod(Uint128 a, Uint128 b, Uint128* remainder) {
    Uint128 quotient, rest;
    for (int bit = 127; bit >= 0; --bit) {
      const bool carried = (rest.high_ >> 63) != 0;
      rest = (rest << 1) | ((a >> bit) & Uint128{1});
      if (carried || rest >= b) {
        rest -= b;
        quotient = quotient | (Uint128{1} << bit);
      }
    }
    if (remainder != nullptr) *remainder = rest;
    return quotient;
  }

  std::uint64_t high_;
  std::uint64_t low_;
};

#endif  // REAL6_UINT128_H_
