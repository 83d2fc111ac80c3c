#include "base/PowersOfFive.h"

namespace {

// The table is computed when compiling, from exact big integers held as 32-bit limbs
// (least significant first), which is plain integer arithmetic that any compiler can
// evaluate in a constant expression.
constexpr int Limbs = 34; // 2^1056: room for 5^340 (790 bits) and 2^1024
using Big = std::array<uint64_t, Limbs>;

constexpr int BitLength(const Big& big) {
  for (int i = Limbs - 1; i >= 0; --i) {
    if (big[i] != 0) {
      int bits = 0;
      for (uint64_t limb = big[i]; limb != 0; limb >>= 1) {
        ++bits;
      }
      return i * 32 + bits;
    }
  }
  return 0;
}

// The 64 bits of the number from bit `position` up; bits below zero read as zero.
constexpr uint64_t Bits64(const Big& big, int position) {
  uint64_t bits = 0;
  for (int limb = 0; limb < 2; ++limb) {
    int start = position + 32 * limb; // bit of the number that becomes bit 32 * limb
    int index = start >= 0 ? start / 32 : -1 - (-start - 1) / 32;
    int offset = start - 32 * index; // 0 to 31
    uint64_t lower = index >= 0 && index < Limbs ? big[index] : 0;
    uint64_t upper = index + 1 >= 0 && index + 1 < Limbs ? big[index + 1] : 0;
    uint64_t piece = ((upper << 32 | lower) >> offset) & 0xFFFFFFFF;
    bits |= piece << (32 * limb);
  }
  return bits;
}

// The leading 128 bits of a number of `length` bits, truncated (or padded with zeros).
constexpr Bits128 Leading128(const Big& big, int length) {
  return {Bits64(big, length - 64), Bits64(big, length - 128)};
}

constexpr void MultiplyByFive(Big& big) {
  uint64_t carry = 0;
  for (uint64_t& limb : big) {
    uint64_t product = limb * 5 + carry;
    limb = product & 0xFFFFFFFF;
    carry = product >> 32;
  }
}

constexpr void DivideByFive(Big& big) {
  uint64_t remainder = 0;
  for (int i = Limbs - 1; i >= 0; --i) {
    uint64_t dividend = (remainder << 32) | big[i];
    big[i] = dividend / 5;
    remainder = dividend % 5;
  }
}

// The negative powers are 2^Scale / 5^-q, floored step by step: floor(floor(x / 5) / 5)
// is floor(x / 25), so each step stays the exact floor of 2^Scale / 5^-q, and its leading
// bits are the truncated bits of 5^q. 2^Scale / 5^342 still has more than 128 bits.
constexpr int Scale = 1024;

constexpr std::array<Bits128, WideFivePowerCount> Build() {
  std::array<Bits128, WideFivePowerCount> table{};
  Big big{};
  big[0] = 1;
  for (int q = 0; q <= LargestWideFivePower; ++q) {
    int length = BitLength(big);
    if (length - 1 != FivePowerExponent(q)) {
      throw "FivePowerExponent disagrees with the bit length of a power of five";
    }
    table[q - SmallestWideFivePower] = Leading128(big, length);
    MultiplyByFive(big);
  }
  big = Big{};
  big[Scale / 32] = 1;
  for (int q = -1; q >= SmallestWideFivePower; --q) {
    DivideByFive(big);
    int length = BitLength(big);
    if (length - 1 - Scale != FivePowerExponent(q)) {
      throw "FivePowerExponent disagrees with the bit length of a power of five";
    }
    table[q - SmallestWideFivePower] = Leading128(big, length);
  }
  return table;
}

} // namespace

constinit const std::array<Bits128, WideFivePowerCount> WideFivePowers = Build();
