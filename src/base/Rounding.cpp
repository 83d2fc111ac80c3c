#include "base/Rounding.h"

#include "base/RuntimeError.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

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
  // The shortest text that reads back as the same double is the number the operator
  // meant; round that text, digit by digit.
  char buffer[64];
  auto written =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string text(buffer, written.ptr);
  bool negative = text[0] == '-';
  size_t mantissaStart = negative ? 1 : 0;
  size_t ePosition = text.find('e');
  int exponent = std::atoi(text.c_str() + ePosition + 1);
  std::string digits;
  for (size_t i = mantissaStart; i < ePosition; ++i) {
    if (text[i] != '.') {
      digits += text[i];
    }
  }
  // digits[0] stands for 10^exponent; keep the digits down to 10^-decimals.
  long keep = static_cast<long>(exponent) + decimals + 1;
  if (keep >= static_cast<long>(digits.size())) {
    return value; // already within the requested decimals
  }
  std::string kept = keep > 0 ? digits.substr(0, static_cast<size_t>(keep)) : std::string();
  std::string dropped = keep > 0 ? digits.substr(static_cast<size_t>(keep))
                                 : std::string(static_cast<size_t>(-keep), '0') + digits;
  bool roundUp = false;
  if (dropped[0] > '5') {
    roundUp = true;
  } else if (dropped[0] == '5') {
    bool exactHalf = dropped.find_first_not_of('0', 1) == std::string::npos;
    int lastKept = kept.empty() ? 0 : kept.back() - '0';
    roundUp = !exactHalf || (lastKept % 2 == 1);
  }
  // Value = kept * 10^-decimals, plus one unit when rounding up.
  double units = 0.0;
  std::from_chars(kept.data(), kept.data() + kept.size(), units);
  if (roundUp) {
    units += 1.0;
  }
  if (units >= 9e15) {
    return value; // beyond 15 digits the double has no fraction to round
  }
  std::string result = negative ? "-" : "";
  result.append(std::to_string(static_cast<long long>(units)));
  result.append("e");
  result.append(std::to_string(-decimals));
  double rounded = 0.0;
  std::from_chars(result.data(), result.data() + result.size(), rounded);
  return rounded;
}
