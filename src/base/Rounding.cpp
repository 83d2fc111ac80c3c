#include "base/Rounding.h"

#include "base/ExactPowersOfTen.h"
#include "base/RuntimeError.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

double RoundHalfEven(double value) {
  if (std::isnan(value)) {
    RaiseError(ErrorNumber::Overflow);
  }
  double floor = std::floor(value);
  double difference = value - floor;
  if (difference < 0.5) {
    return floor;
  }
  if (difference > 0.5) {
    return floor + 1.0;
  }
  return std::fmod(floor, 2.0) == 0.0 ? floor : floor + 1.0;
}

} // namespace

int16_t RoundToInt16(double value) {
  double rounded = RoundHalfEven(value);
  if (rounded < -32768.0 || rounded > 32767.0) {
    RaiseError(ErrorNumber::Overflow);
  }
  return static_cast<int16_t>(rounded);
}

int32_t RoundToInt32(double value) {
  double rounded = RoundHalfEven(value);
  if (rounded < -2147483648.0 || rounded > 2147483647.0) {
    RaiseError(ErrorNumber::Overflow);
  }
  return static_cast<int32_t>(rounded);
}

double RoundToDecimals(double value, int decimals) {
  if (!std::isfinite(value) || value == 0.0) {
    return value;
  }
  // Most amounts are nowhere near a half unit of the last decimal kept: then the value
  // scaled in binary rounds the same way as its shortest text, and the result is the
  // same. The scaled value is within 2^-52 of it relatively, and so is the shortest text
  // scaled; four times that keeps the shortcut away from every case the digits decide.
  if (decimals >= 0 && decimals <= LargestExactPowerOfTen) {
    const double scaled = std::fabs(value) * ExactPowersOfTen[decimals];
    if (scaled < 0x1p52) {
      const double whole = std::floor(scaled);
      const double fraction = scaled - whole;
      if (std::fabs(fraction - 0.5) > scaled * 0x1p-50) {
        const double magnitude = (fraction > 0.5 ? whole + 1 : whole) / ExactPowersOfTen[decimals];
        return value < 0 ? -magnitude : magnitude;
      }
    }
  }
  // The shortest text that reads back as the same double is the number the operator
  // meant; round that text, digit by digit. Every ticket amount comes through here, so
  // the digits stay in fixed buffers.
  char text[32];
  const char* const end =
      std::to_chars(text, text + sizeof text, value, std::chars_format::scientific).ptr;
  const bool negative = text[0] == '-';
  char digits[24];
  long count = 0;
  const char* at = text + (negative ? 1 : 0);
  for (; *at != 'e'; ++at) {
    if (*at != '.') {
      digits[count++] = *at;
    }
  }
  int exponent = 0;
  std::from_chars(at + (at[1] == '+' ? 2 : 1), end, exponent);
  // digits[0] stands for 10^exponent; keep the digits down to 10^-decimals.
  const long keep = static_cast<long>(exponent) + decimals + 1;
  if (keep >= count) {
    return value; // already within the requested decimals
  }
  uint64_t units = 0;
  for (long i = 0; i < keep; ++i) {
    units = units * 10 + static_cast<uint64_t>(digits[i] - '0');
  }
  // When no digit is kept at all, a zero is the first one dropped, and nothing rounds up.
  if (keep >= 0) {
    const char firstDropped = digits[keep];
    bool roundUp = firstDropped > '5';
    if (firstDropped == '5') {
      const bool exactHalf =
          std::all_of(digits + keep + 1, digits + count, [](char digit) { return digit == '0'; });
      const bool lastKeptOdd = keep > 0 && (digits[keep - 1] - '0') % 2 == 1;
      roundUp = !exactHalf || lastKeptOdd;
    }
    units += roundUp ? 1 : 0;
  }
  if (units >= 9'000'000'000'000'000u) {
    return value; // beyond 15 digits the double has no fraction to round
  }
  // Value = units * 10^-decimals. Both factors are exact doubles when the power is within
  // 10^22, so one division or multiplication gives the correctly rounded result.
  double magnitude = 0.0;
  if (decimals >= 0 && decimals <= LargestExactPowerOfTen) {
    magnitude = static_cast<double>(units) / ExactPowersOfTen[decimals];
  } else if (decimals < 0 && decimals >= -LargestExactPowerOfTen) {
    magnitude = static_cast<double>(units) * ExactPowersOfTen[-decimals];
  } else {
    // At most 16 digits, "e" and an int.
    char number[48];
    char* write = std::to_chars(number, number + 24, units).ptr;
    *write = 'e';
    write = std::to_chars(write + 1, number + sizeof number, -decimals).ptr;
    std::from_chars(number, write, magnitude);
  }
  return negative ? -magnitude : magnitude;
}
