#include "base/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

Text GeneralText(double value, int significantDigits) {
  if (value == 0.0) {
    return u"0"; // also for -0, which would otherwise print as "-0"
  }
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general,
                              significantDigits);
  Text out;
  for (char* p = buffer; p != result.ptr; ++p) {
    out += static_cast<char16_t>(*p == 'e' ? 'E' : *p);
  }
  return out;
}

} // namespace

Text NumberText(double value) {
  return GeneralText(value, 15);
}

Text NumberText(float value) {
  return GeneralText(static_cast<double>(value), 7);
}

Text PlainNumberText(double value) {
  if (value == 0.0 || !std::isfinite(value)) {
    return NumberText(value);
  }
  // The 15 significant digits and the power of ten of the first: "d.ddddddddddddddde+xx".
  char buffer[40];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                     std::chars_format::scientific, 14);
  const std::string_view scientific(buffer, static_cast<size_t>(written.ptr - buffer));
  const size_t e = scientific.find('e');
  std::string digits = std::string(1, scientific[0]) + std::string(scientific.substr(2, e - 2));
  while (digits.size() > 1 && digits.back() == '0') {
    digits.pop_back();
  }
  int exponent = 0;
  const char* exponentStart = scientific.data() + e + 1;
  if (*exponentStart == '+') {
    ++exponentStart;
  }
  std::from_chars(exponentStart, scientific.data() + scientific.size(), exponent);

  // The decimal point goes after this many digits, counted from the first.
  const int point = exponent + 1;
  const auto count = static_cast<size_t>(std::abs(point));
  std::string plain;
  if (point <= 0) {
    plain = "0." + std::string(count, '0') + digits;
  } else if (count >= digits.size()) {
    plain = digits + std::string(count - digits.size(), '0');
  } else {
    plain = digits.substr(0, count) + "." + digits.substr(count);
  }
  return (value < 0 ? u"-" : u"") + FromAscii(plain);
}

Text IntegerText(int64_t value) {
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return Text(buffer, result.ptr);
}

Text CurrencyText(int64_t tenThousandths) {
  bool negative = tenThousandths < 0;
  // Work on the unsigned magnitude so that the smallest value does not overflow.
  uint64_t magnitude =
      negative ? 0 - static_cast<uint64_t>(tenThousandths) : static_cast<uint64_t>(tenThousandths);
  uint64_t whole = magnitude / 10000;
  uint64_t fraction = magnitude % 10000;
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, whole);
  Text out = negative ? u"-" : u"";
  out.append(buffer, result.ptr);
  if (fraction != 0) {
    Text digits = DigitPattern(static_cast<int64_t>(fraction), 4);
    while (digits.back() == u'0') {
      digits.pop_back();
    }
    out += u'.';
    out += digits;
  }
  return out;
}

Text DigitPattern(int64_t value, int digits) {
  Text magnitude = IntegerText(value);
  bool negative = !magnitude.empty() && magnitude[0] == u'-';
  if (negative) {
    magnitude.erase(0, 1);
  }
  if (static_cast<int>(magnitude.size()) < digits) {
    magnitude.insert(0, static_cast<size_t>(digits) - magnitude.size(), u'0');
  }
  return negative ? u"-" + magnitude : magnitude;
}
