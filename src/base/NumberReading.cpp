#include "base/NumberReading.h"

#include "base/ExactPowersOfTen.h"
#include "base/RuntimeError.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

bool IsDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}
bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

struct LeadingNumber {
  size_t start = 0; // first character of the sign or mantissa
  size_t end = 0;   // one past the last character that belongs to the number
  bool found = false;
};

LeadingNumber FindLeadingNumber(TextView text) {
  LeadingNumber number;
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) {
    ++i;
  }
  number.start = i;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
    ++i;
  }
  bool digits = false;
  bool point = false;
  while (i < text.size()) {
    if (IsDigit(text[i])) {
      digits = true;
    } else if (text[i] == u'.' && !point) {
      point = true;
    } else {
      break;
    }
    ++i;
  }
  if (!digits) {
    return number;
  }
  number.found = true;
  number.end = i;
  // The exponent belongs to the number only when it has digits.
  if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
    size_t j = i + 1;
    if (j < text.size() && (text[j] == u'+' || text[j] == u'-')) {
      ++j;
    }
    if (j < text.size() && IsDigit(text[j])) {
      while (j < text.size() && IsDigit(text[j])) {
        ++j;
      }
      number.end = j;
    }
  }
  return number;
}

// A text that is a plain decimal and nothing else, the way amounts are stored ("117.0000"),
// read without narrowing it: at most 15 significant digits are a whole number a double
// holds exactly, and with a power of ten a double holds exactly one division gives the
// correctly rounded value, which is what from_chars gives for them too. False for
// anything else.
bool ReadPlainDecimal(TextView number, double& value) {
  size_t i = 0;
  const bool negative = !number.empty() && number[0] == u'-';
  if (!number.empty() && (number[0] == u'-' || number[0] == u'+')) {
    ++i;
  }
  uint64_t digits = 0;
  int significant = 0;
  int scale = 0;
  bool point = false;
  bool anyDigit = false;
  for (; i < number.size(); ++i) {
    const char16_t c = number[i];
    if (c == u'.' && !point) {
      point = true;
      continue;
    }
    if (!IsDigit(c)) {
      return false; // an exponent, or anything after the number
    }
    anyDigit = true;
    if ((digits != 0 || c != u'0') && ++significant > 15) {
      return false;
    }
    digits = digits * 10 + static_cast<uint64_t>(c - u'0');
    scale += point ? 1 : 0;
  }
  if (!anyDigit || scale > LargestExactPowerOfTen) {
    return false;
  }
  const double magnitude = static_cast<double>(digits) / ExactPowersOfTen[scale];
  value = negative ? -magnitude : magnitude;
  return true;
}

} // namespace

size_t LeadingNumberLength(TextView text) {
  LeadingNumber number = FindLeadingNumber(text);
  return number.found ? number.end : 0;
}

double ReadNumber(TextView text) {
  // A text that is a plain decimal and nothing else, as stored amounts are, needs no scan
  // for where its number ends.
  double value = 0.0;
  if (ReadPlainDecimal(text, value)) {
    return value;
  }
  LeadingNumber number = FindLeadingNumber(text);
  if (!number.found) {
    return 0.0;
  }
  if (ReadPlainDecimal(text.substr(number.start, number.end - number.start), value)) {
    return value;
  }
  // Numbers of a usual length are narrowed on the stack: this runs for every amount of
  // every ticket.
  char shortText[64];
  std::string longText;
  char* ascii = shortText;
  if (number.end - number.start > sizeof shortText) {
    longText.resize(number.end - number.start);
    ascii = longText.data();
  }
  char* asciiEnd = ascii;
  for (size_t i = number.start; i < number.end; ++i) {
    // from_chars accepts no leading "+"; a bare "." before digits is fine.
    if (text[i] != u'+') {
      *asciiEnd++ = static_cast<char>(text[i]);
    }
  }
  auto result = std::from_chars(ascii, asciiEnd, value);
  if (result.ec != std::errc::result_out_of_range) {
    return value;
  }
  // Out of range below (a negative exponent) reads as zero; only a magnitude too large
  // is an error.
  const std::string_view digits(ascii, static_cast<size_t>(asciiEnd - ascii));
  const size_t exponentMark = digits.find_first_of("eE");
  if (exponentMark != std::string_view::npos && digits[exponentMark + 1] == '-') {
    return 0.0;
  }
  RaiseError(ErrorNumber::Overflow);
}
