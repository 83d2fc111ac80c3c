#include "base/Decimal.h"

#include "base/RuntimeError.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>

namespace {

// 2^96 - 1, the largest 96-bit magnitude.
constexpr std::string_view MaxMagnitude = "79228162514264337593543950335";

bool IsDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}

bool ExceedsMaxMagnitude(const std::string& digits) {
  if (digits.size() != MaxMagnitude.size()) {
    return digits.size() > MaxMagnitude.size();
  }
  return digits > MaxMagnitude;
}

// The digit string without its last `drop` digits; digits beyond its start count as zeros.
std::string WithoutLast(const std::string& digits, size_t drop) {
  return drop >= digits.size() ? std::string() : digits.substr(0, digits.size() - drop);
}

// The digit string without its last `drop` digits, rounded once on everything dropped: up
// when the dropped part is more than half a unit of the last digit kept, and on exactly
// half when that digit is odd. Rounding digit by digit would round twice (1449 would become
// 145 and then 15).
std::string RoundedWithout(const std::string& digits, size_t drop) {
  std::string kept = WithoutLast(digits, drop);
  if (drop == 0 || drop > digits.size()) {
    return kept; // nothing dropped, or less than a tenth of a unit
  }
  const char first = digits[kept.size()];
  const bool beyondHalf = digits.find_first_not_of('0', kept.size() + 1) != std::string::npos;
  const bool keptOdd = !kept.empty() && (kept.back() - '0') % 2 == 1;
  if (first < '5' || (first == '5' && !beyondHalf && !keptOdd)) {
    return kept;
  }
  size_t i = kept.size();
  while (i > 0 && kept[i - 1] == '9') {
    kept[--i] = '0';
  }
  if (i == 0) {
    kept.insert(kept.begin(), '1');
  } else {
    ++kept[i - 1];
  }
  return kept;
}

void StripLeadingZeros(std::string& digits) {
  size_t first = digits.find_first_not_of('0');
  digits.erase(0, first == std::string::npos ? digits.size() : first);
}

} // namespace

Decimal Decimal::Parse(TextView text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
    negative = text[i] == u'-';
    ++i;
  }
  std::string digits;
  // 64 bits everywhere: long is 32 bits on Windows, and a text of a few hundred megabytes
  // of digits counts past that.
  int64_t scale = 0;
  bool anyDigit = false;
  bool point = false;
  for (; i < text.size(); ++i) {
    if (IsDigit(text[i])) {
      anyDigit = true;
      digits += static_cast<char>(text[i]);
      if (point) {
        ++scale;
      }
    } else if (text[i] == u'.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!anyDigit) {
    RaiseError(ErrorNumber::TypeMismatch);
  }
  if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
    ++i;
    bool exponentNegative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
      exponentNegative = text[i] == u'-';
      ++i;
    }
    if (i == text.size() || !IsDigit(text[i])) {
      RaiseError(ErrorNumber::TypeMismatch);
    }
    // Exact up to a bound that no text can use: an exponent beyond every digit of the text
    // and 40 places more overflows any value that is not zero, or rounds it to zero when it
    // is negative, whatever its true size.
    const int64_t bound = static_cast<int64_t>(text.size()) + 2 * (MaxScale + 40);
    int64_t exponent = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
      exponent = std::min(bound, exponent * 10 + (text[i] - u'0'));
    }
    scale += exponentNegative ? exponent : -exponent;
  }
  if (i != text.size()) {
    RaiseError(ErrorNumber::TypeMismatch);
  }

  StripLeadingZeros(digits);
  if (scale < 0) {
    if (!digits.empty() && static_cast<int64_t>(digits.size()) - scale > 40) {
      RaiseError(ErrorNumber::Overflow);
    }
    if (!digits.empty()) {
      digits.append(static_cast<size_t>(-scale), '0');
    }
    scale = 0;
  }
  // As many decimals as 28 and the 96 bits allow, and the value rounded once to that many.
  // 96 bits hold 29 digits when they stay below the largest magnitude, 28 otherwise.
  const auto beyondWidth =
      static_cast<int64_t>(digits.size() - std::min(digits.size(), MaxMagnitude.size()));
  int64_t drop = std::min(std::max({scale - MaxScale, beyondWidth, int64_t{0}}), scale);
  if (scale - drop > 0 && ExceedsMaxMagnitude(WithoutLast(digits, static_cast<size_t>(drop)))) {
    ++drop;
  }
  std::string rounded = RoundedWithout(digits, static_cast<size_t>(drop));
  // Rounding up carries past the largest magnitude only from the largest magnitude itself,
  // which is then nearer than any value with fewer decimals.
  if (scale - drop > 0 && ExceedsMaxMagnitude(rounded)) {
    rounded = WithoutLast(digits, static_cast<size_t>(drop));
  }
  digits = std::move(rounded);
  scale -= drop;
  if (ExceedsMaxMagnitude(digits)) {
    RaiseError(ErrorNumber::Overflow);
  }

  Decimal value;
  uint64_t lowWord = 0; // lo_ and mid_ together
  uint32_t high = 0;
  for (char digit : digits) {
    // (high:lowWord) = (high:lowWord) * 10 + digit, in 32-bit limbs.
    uint64_t lo = (lowWord & 0xFFFFFFFFu) * 10 + static_cast<uint64_t>(digit - '0');
    uint64_t mid = (lowWord >> 32) * 10 + (lo >> 32);
    uint64_t hi = static_cast<uint64_t>(high) * 10 + (mid >> 32);
    lowWord = (mid << 32) | (lo & 0xFFFFFFFFu);
    high = static_cast<uint32_t>(hi);
  }
  value.lo_ = static_cast<uint32_t>(lowWord);
  value.mid_ = static_cast<uint32_t>(lowWord >> 32);
  value.hi_ = high;
  value.scale_ = static_cast<uint8_t>(scale);
  value.negative_ = negative;
  return value;
}

Text Decimal::ToText() const {
  uint32_t limbs[3] = {hi_, mid_, lo_};
  std::string digits;
  while (limbs[0] != 0 || limbs[1] != 0 || limbs[2] != 0) {
    uint64_t remainder = 0;
    for (uint32_t& limb : limbs) {
      uint64_t current = (remainder << 32) | limb;
      limb = static_cast<uint32_t>(current / 10);
      remainder = current % 10;
    }
    digits.insert(digits.begin(), static_cast<char>('0' + remainder));
  }
  if (digits.size() <= scale_) {
    digits.insert(0, scale_ - digits.size() + 1, '0');
  }
  std::string whole = digits.substr(0, digits.size() - scale_);
  std::string fraction = digits.substr(digits.size() - scale_);
  while (!fraction.empty() && fraction.back() == '0') {
    fraction.pop_back();
  }
  std::string text = (IsNegative() ? "-" : "") + whole;
  if (!fraction.empty()) {
    text += "." + fraction;
  }
  return FromAscii(text);
}

double Decimal::ToDouble() const {
  std::string ascii = ToUtf8(ToText());
  double value = 0.0;
  std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
  return value;
}
