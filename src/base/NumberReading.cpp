#include "base/NumberReading.h"

#include "base/RuntimeError.h"

#include <charconv>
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

} // namespace

size_t LeadingNumberLength(TextView text) {
  LeadingNumber number = FindLeadingNumber(text);
  return number.found ? number.end : 0;
}

double ReadNumber(TextView text) {
  LeadingNumber number = FindLeadingNumber(text);
  if (!number.found) {
    return 0.0;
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
  double value = 0.0;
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
