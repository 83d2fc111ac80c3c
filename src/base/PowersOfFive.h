#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// 5^0 to 5^27, every power of five a 64-bit integer holds. The exact conversions between
// decimal digits and doubles scale by them in 128-bit integers.
inline constexpr std::array<uint64_t, 28> FivePowers = [] {
  std::array<uint64_t, 28> powers{};
  uint64_t power = 1;
  for (uint64_t& entry : powers) {
    entry = power;
    power *= 5;
  }
  return powers;
}();

// An unsigned 128-bit integer as two halves.
struct Bits128 {
  uint64_t high;
  uint64_t low;
};

// The fast conversions between decimal digits and doubles scale by 5^q (10^q is 5^q times
// a power of two, which only moves the binary exponent) for every q a double can meet:
// from 5^-342, below which 19 digits times 10^q are below the smallest double, up to
// 5^340. Each power is kept as its leading 128 bits, truncated:
//   5^q = (high * 2^64 + low + f) * 2^(FivePowerExponent(q) - 127), 0 <= f < 1,
// with the top bit of high set. f is 0 from 5^0 to 5^55, which 128 bits hold whole (and
// 5^0 to 5^27 have a zero low half); every other power is a little more than its bits.
inline constexpr int SmallestWideFivePower = -342;
inline constexpr int LargestWideFivePower = 340;
inline constexpr int WideFivePowerCount = LargestWideFivePower - SmallestWideFivePower + 1;
extern const std::array<Bits128, WideFivePowerCount> WideFivePowers;

inline const Bits128& WideFivePowerOf(int q) {
  return WideFivePowers[static_cast<size_t>(q - SmallestWideFivePower)];
}

// floor(log2(5^q)) for q in the range of the table: q times log2(5) in 32.32 fixed point.
// The construction of the table checks it against the exact bit lengths.
constexpr int FivePowerExponent(int q) {
  return static_cast<int>((static_cast<int64_t>(q) * 9972605231) >> 32);
}

// The 128-bit product of two 64-bit integers.
inline Bits128 MultiplyWide(uint64_t a, uint64_t b) {
#if defined(__SIZEOF_INT128__)
  unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return {static_cast<uint64_t>(product >> 64), static_cast<uint64_t>(product)};
#else
  // Four 32 x 32-bit products; the middle sum cannot overflow 64 bits.
  uint64_t aLow = a & 0xFFFFFFFF, aHigh = a >> 32;
  uint64_t bLow = b & 0xFFFFFFFF, bHigh = b >> 32;
  uint64_t lowLow = aLow * bLow;
  uint64_t highLow = aHigh * bLow;
  uint64_t lowHigh = aLow * bHigh;
  uint64_t middle = (lowLow >> 32) + (highLow & 0xFFFFFFFF) + (lowHigh & 0xFFFFFFFF);
  return {aHigh * bHigh + (highLow >> 32) + (lowHigh >> 32) + (middle >> 32),
          (middle << 32) | (lowLow & 0xFFFFFFFF)};
#endif
}
