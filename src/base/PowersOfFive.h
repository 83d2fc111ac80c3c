#pragma once

#include <array>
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
