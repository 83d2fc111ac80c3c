#include "base/Decimal.h"

#include "base/RuntimeError.h"

#include <charconv>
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

// Drops the last digit of a digit string, rounding halves to even on what is dropped.
void DropLastDigitRounded(std::string& digits, bool& stickyBelow) {
  char dropped = digits.back();
  digits.pop_back();
  bool previousOdd = !digits.empty() && (digits.back() - '0') % 2 == 1;
  bool roundUp = dropped > '5' || (dropped == '5' && (stickyBelow || previousOdd));
  stickyBelow = stickyBelow || dropped != '0';
  if (!roundUp) {
    return;
  }
  size_t i = digits.size();
  while (i > 0 && digits[i - 1] == '9') {
    digits[--i] = '0';
  }
  if (i == 0) {
    digits.insert(digits.begin(), '1');
  } else {
    ++digits[i - 1];
  }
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
  long scale = 0;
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
    long exponent = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
      if (exponent < 100000) {
        exponent = exponent * 10 + (text[i] - u'0');
      }
    }
    scale += exponentNegative ? exponent : -exponent;
  }
  if (i != text.size()) {
    RaiseError(ErrorNumber::TypeMismatch);
  }

  StripLeadingZeros(digits);
  if (scale < 0) {
    if (!digits.empty() && static_cast<long>(digits.size()) - scale > 40) {
      RaiseError(ErrorNumber::Overflow);
    }
    if (!digits.empty()) {
      digits.append(static_cast<size_t>(-scale), '0');
    }
    scale = 0;
  }
  bool stickyBelow = false;
  while (scale > MaxScale || (scale > 0 && ExceedsMaxMagnitude(digits))) {
    if (digits.empty()) {
      scale = 0;
      break;
    }
    DropLastDigitRounded(digits, stickyBelow);
    --scale;
  }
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
