#include "base/NumberText.h"

#include "base/PowersOfFive.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// printf's %.Pg layout of a decimal digit string d1 d2 ... dn (no trailing zeros) whose
// first digit stands for 10^exponent: positional from 10^-4 up to below 10^P, exponent
// form otherwise, with a sign and at least two exponent digits.
template <class Char>
Char* LayOut(Char* out, bool negative, const char* digits, int count, int exponent,
             int significantDigits) {
  if (negative) {
    *out++ = '-';
  }
  if (exponent < -4 || exponent >= significantDigits) {
    *out++ = digits[0];
    if (count > 1) {
      *out++ = '.';
      out = std::copy(digits + 1, digits + count, out);
    }
    *out++ = 'e';
    *out++ = exponent < 0 ? '-' : '+';
    int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude >= 100) {
      *out++ = static_cast<char>('0' + magnitude / 100);
    }
    *out++ = static_cast<char>('0' + magnitude / 10 % 10);
    *out++ = static_cast<char>('0' + magnitude % 10);
    return out;
  }
  if (exponent < 0) {
    *out++ = '0';
    *out++ = '.';
    for (int i = exponent + 1; i < 0; ++i) {
      *out++ = '0';
    }
    return std::copy(digits, digits + count, out);
  }
  int whole = exponent + 1;
  for (int i = 0; i < whole; ++i) {
    *out++ = i < count ? digits[i] : '0';
  }
  if (count > whole) {
    *out++ = '.';
    out = std::copy(digits + whole, digits + count, out);
  }
  return out;
}

#if defined(__SIZEOF_INT128__)
// Writes a number below 10^8 as exactly 8 digits. n * ceil(2^48 / 10^6) puts the first
// two digits above bit 48 and the rest, as a fraction, below it, close enough for every
// n below 10^8 that each multiplication by 100 brings up the next two exactly.
void EightDigits(uint32_t n, char* out) {
  static constexpr char Pairs[] = "00010203040506070809101112131415161718192021222324"
                                  "25262728293031323334353637383940414243444546474849"
                                  "50515253545556575859606162636465666768697071727374"
                                  "75767778798081828384858687888990919293949596979899";
  constexpr uint64_t Fraction = (uint64_t{1} << 48) - 1;
  uint64_t product = static_cast<uint64_t>(n) * 281474977u;
  for (int i = 0; i < 4; ++i) {
    std::memcpy(out + 2 * i, Pairs + 2 * (product >> 48), 2);
    product = (product & Fraction) * 100;
  }
}

// The 15-digit general form computed exactly: a double is m * 2^e with a 53-bit m, so
// for magnitudes from about 1e-8 up to 1e15 its value times 10^d (d = 14 - the decimal
// exponent) is m * 5^d / 2^(-e - d), which 128-bit integers hold exactly, and rounding the
// quotient to the nearest, ties to even, gives the same 15 digits as printf's %.15g.
// Returns null outside that range.
template <class Char> Char* Exact15(Char* out, double value) {
  constexpr uint64_t Lowest = 100000000000000ull; // 10^14: the 15-digit results
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  int biased = static_cast<int>((bits >> 52) & 0x7FF);
  if (biased == 0 || biased == 0x7FF) {
    return nullptr; // zero, subnormal, infinite or NaN
  }
  uint64_t m = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
  int e = biased - 1075;
  // floor(log10(2^(e + 52))), which is the decimal exponent or one below it; a look at
  // the next power of ten mostly settles which (the loop below corrects the rest).
  static constexpr double PowersOfTen[] = {1e-8, 1e-7, 1e-6, 1e-5, 1e-4, 1e-3, 1e-2, 1e-1,
                                           1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                           1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  int exponent = ((e + 52) * 78913) >> 18;
  if (exponent >= -9 && exponent <= 14 && std::fabs(value) >= PowersOfTen[exponent + 9]) {
    ++exponent;
  }
  for (;;) {
    int d = 14 - exponent;
    int shift = -e - d; // value * 10^d = m * 2^e * 5^d * 2^d = m * 5^d / 2^shift
    if (d < 0 || d > 22 || shift <= 0 || shift > 127) {
      return nullptr;
    }
    unsigned __int128 product = static_cast<unsigned __int128>(m) * FivePowers[d];
    unsigned __int128 quotient = product >> shift;
    unsigned __int128 remainder = product - (quotient << shift);
    unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
    if (remainder > half || (remainder == half && (quotient & 1) != 0)) {
      ++quotient;
    }
    if (quotient >= Lowest * 10) {
      ++exponent; // the estimate was one low, or the rounding carried: again, one lower
      continue;
    }
    if (quotient < Lowest) {
      return nullptr; // not met in the range served; left to the general conversion
    }
    uint64_t n = static_cast<uint64_t>(quotient);
    char buffer[16]; // a leading zero, then the 15 digits
    EightDigits(static_cast<uint32_t>(n / 100000000), buffer);
    EightDigits(static_cast<uint32_t>(n % 100000000), buffer + 8);
    const char* digits = buffer + 1;
    int count = 15;
    while (count > 1 && digits[count - 1] == '0') {
      --count;
    }
    return LayOut(out, (bits >> 63) != 0, digits, count, exponent, 15);
  }
}
#endif

// The 15-digit general form from the shortest digits that read back as the value, which
// std::to_chars finds much faster than it rounds to a precision. A normal double has more
// than 15 digits of precision, so when the shortest digits number 15 or fewer they are the
// nearest 15-digit decimal to the value; with 16 or 17, they round to the same 15 digits
// as the value does unless they stand exactly on a rounding midpoint (a 15-digit midpoint
// strictly between them and the value would read back as the value too, and be shorter or
// nearer). Returns null where this does not decide, for the caller's exact rounding.
char* Shortest15(char* out, double value) {
  constexpr int Significant = 15;
  char shortest[40];
  auto result =
      std::to_chars(shortest, shortest + sizeof shortest, value, std::chars_format::scientific);
  // d[.ddd]e±XX
  const char* p = shortest;
  bool negative = *p == '-';
  p += negative ? 1 : 0;
  char digits[24];
  int count = 0;
  while (*p != 'e') {
    if (*p != '.') {
      digits[count++] = *p;
    }
    ++p;
  }
  ++p;
  bool negativeExponent = *p == '-';
  int exponent = 0;
  for (++p; p != result.ptr; ++p) {
    exponent = exponent * 10 + (*p - '0');
  }
  exponent = negativeExponent ? -exponent : exponent;
  if (count > Significant) {
    const char* tail = digits + Significant;
    int tailLength = count - Significant;
    bool roundUp;
    if (tail[0] != '5') {
      roundUp = tail[0] > '5';
    } else if (tailLength == 2 && tail[1] != '0') {
      roundUp = true;
    } else {
      return nullptr; // exactly on a midpoint: the digits alone cannot tell
    }
    count = Significant;
    if (roundUp) {
      int i = count - 1;
      while (i >= 0 && digits[i] == '9') {
        digits[i--] = '0';
      }
      if (i < 0) {
        digits[0] = '1';
        count = 1;
        ++exponent;
      } else {
        ++digits[i];
      }
    }
  }
  while (count > 1 && digits[count - 1] == '0') {
    --count;
  }
  return LayOut(out, negative, digits, count, exponent, Significant);
}

Text ToText(const char* begin, const char* end) {
  Text out;
  out.reserve(static_cast<size_t>(end - begin));
  for (const char* p = begin; p != end; ++p) {
    out += static_cast<char16_t>(*p == 'e' ? 'E' : *p);
  }
  return out;
}

template <class Char> Char* General(Char* out, double value, int significantDigits) {
  if (value == 0.0) {
    *out = '0'; // also for -0, which would otherwise print as "-0"
    return out + 1;
  }
#if defined(__SIZEOF_INT128__)
  if (significantDigits == 15) {
    if (Char* end = Exact15(out, value)) {
      return end;
    }
  }
#endif
  char buffer[40];
  char* end = nullptr;
  // Subnormals carry fewer digits than 15, so their shortest digits prove nothing.
  if (significantDigits == 15 && std::fabs(value) >= 1e-300) {
    end = Shortest15(buffer, value);
  }
  if (end == nullptr) {
    end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general,
                        significantDigits)
              .ptr;
  }
  return std::copy(buffer, end, out);
}

} // namespace

char* GeneralNumberChars(char* out, double value, int significantDigits) {
  return General(out, value, significantDigits);
}

char16_t* GeneralNumberChars(char16_t* out, double value, int significantDigits) {
  return General(out, value, significantDigits);
}

Text NumberText(double value) {
  char buffer[40];
  return ToText(buffer, GeneralNumberChars(buffer, value, 15));
}

Text NumberText(float value) {
  char buffer[40];
  return ToText(buffer, GeneralNumberChars(buffer, static_cast<double>(value), 7));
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
