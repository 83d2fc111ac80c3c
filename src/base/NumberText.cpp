#include "base/NumberText.h"

#include "base/PowersOfFive.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

// The UTF-16 text of 15 rounded digits, which the JSON writer asks for most, is put
// together eight characters at a time with SSE2, which every x86-64 processor has.
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define FENQUIL_SSE2_DIGITS 1
#endif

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

// The last `count` decimal digits of n, leading zeros included.
void DecimalDigits(uint64_t n, char* out, int count) {
  for (int i = count - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + n % 10);
    n /= 10;
  }
}

constexpr uint64_t TenPower(int exponent) {
  uint64_t power = 1;
  for (int i = 0; i < exponent; ++i) {
    power *= 10;
  }
  return power;
}

// A value rounded to a count of significant digits: `digits` has exactly that many, and
// the first stands for 10^exponent. No digits when the rounding is undecided.
struct Rounded {
  uint64_t digits;
  int exponent;
};

// Rounds a normal double to 7 or 15 significant digits, nearest, ties to even, from one
// 64 x 64-bit product. The value is m * 2^e with a 53-bit m; scaled by 10^d so that the
// digits wanted are its whole part, it is m * 5^d * 2^(e + d). With 5^d as its leading 64
// bits T, truncated, the product m * T, shifted, gives the whole part and the leading 64
// bits of the fraction. The truncation of T makes the fraction read a little low (by less
// than 2^-11 of a unit); the shift drops less than 2^-64 more. When the fraction is not
// within that much below the rounding midpoint, the rounding is decided. For d from 0 to
// 27, T is 5^d itself and the fraction is exact, so exact ties are seen as ties; for any
// other d a tie reads as just below the midpoint, is undecided, and goes to the exact
// paths.
template <int Significant> inline Rounded RoundQuickly(uint64_t bits) {
  constexpr uint64_t Limit = TenPower(Significant);
  constexpr uint64_t Slack = uint64_t{1} << 53; // more than the fraction can read low
  constexpr uint64_t Half = uint64_t{1} << 63;
  constexpr Rounded Undecided{0, 0};
  int biased = static_cast<int>((bits >> 52) & 0x7FF);
  if (static_cast<unsigned>(biased - 1) >= 0x7FE) {
    return Undecided; // zero, subnormal, infinite or NaN
  }
  uint64_t m = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
  int e = biased - 1075;
  // floor(log10(2^(e + 52))): the decimal exponent of the value or one below it. Then the
  // scaled value lies from 10^(Significant - 1) up to below 2 * 10^Significant. For normal
  // doubles d stays well inside the table.
  int exponent = ((e + 52) * 78913) >> 18;
  int d = Significant - 1 - exponent;
  bool exact = d >= 0 && d <= 27;
  Bits128 product = MultiplyWide(m, WideFivePowerOf(d).high);
  // value * 10^d = product / 2^(64 + shift)
  int shift = -e - d - FivePowerExponent(d) - 1;
  if (shift < 1 || shift > 63) {
    return Undecided; // not met with normal doubles
  }
  uint64_t whole = product.high >> shift;
  uint64_t fraction = (product.high << (64 - shift)) | (product.low >> shift);
  // Whether the value's fraction is fraction / 2^64 exactly, which only ties ask.
  auto exactFraction = [&] { return exact && (product.low & ((uint64_t{1} << shift) - 1)) == 0; };
  if (whole < Limit / 10 || whole >= 2 * Limit) {
    return Undecided; // the estimate of the exponent was off; not met
  }
  bool up;
  if (whole >= Limit) {
    // One digit too many: the value is at least 10^(exponent + 1). The last digit and the
    // fraction after it decide.
    uint64_t last = whole % 10;
    whole /= 10;
    ++exponent;
    if (last == 4 && !exact && fraction > ~uint64_t{0} - Slack) {
      return Undecided; // the true fraction may carry the 4 into a 5
    }
    if (last == 5 && fraction == 0 && exactFraction()) {
      up = (whole & 1) != 0; // a tie
    } else {
      up = last >= 5;
    }
  } else {
    if (fraction < Half && !exact && fraction > Half - Slack) {
      return Undecided; // the true fraction may reach the midpoint
    }
    if (fraction == Half && exactFraction()) {
      up = (whole & 1) != 0; // a tie
    } else {
      up = fraction >= Half;
    }
  }
  whole += up ? 1 : 0;
  if (whole == Limit) {
    whole /= 10; // rounded up to the next power of ten
    ++exponent;
  }
  return {whole, exponent};
}

#if defined(__SIZEOF_INT128__)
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
    char digits[15];
    DecimalDigits(static_cast<uint64_t>(quotient), digits, 15);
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

// The rounded digits in the general form.
template <class Char>
Char* WriteRounded(Char* out, bool negative, Rounded rounded, int significantDigits) {
  char digits[15];
  DecimalDigits(rounded.digits, digits, significantDigits);
  int count = significantDigits;
  while (count > 1 && digits[count - 1] == '0') {
    --count;
  }
  return LayOut(out, negative, digits, count, rounded.exponent, significantDigits);
}

#if defined(FENQUIL_SSE2_DIGITS)
// WriteRounded for 15 digits as UTF-16 text. The digits are split in all lanes of a 128-bit
// register at once, and the positional forms are stored as two blocks of eight characters,
// which may reach beyond the end returned but stay within the 32 characters of room.
char16_t* WriteRoundedWide(char16_t* out, bool negative, Rounded rounded) {
  // Four groups of four digits in 32-bit lanes, a zero and the first three digits first:
  // the two halves of eight digits in 64-bit lanes, each split by 10^4 (x * 109951163
  // >> 40 for x below 10^8).
  const uint64_t upper = rounded.digits / 100000000;
  const uint64_t lower = rounded.digits - upper * 100000000;
  __m128i halves = _mm_set_epi64x(static_cast<long long>(lower), static_cast<long long>(upper));
  __m128i quotients = _mm_srli_epi64(_mm_mul_epu32(halves, _mm_set1_epi64x(109951163)), 40);
  __m128i remainders = _mm_sub_epi32(halves, _mm_mul_epu32(quotients, _mm_set1_epi64x(10000)));
  __m128i groups = _mm_or_si128(quotients, _mm_slli_epi64(remainders, 32));
  // The groups split by 100 (x * 5243 >> 19 for x below 10^4) into pairs in 16-bit lanes,
  // then the pairs by 10 (x * 6554 >> 16 for x below 100) into digits.
  __m128i hundreds = _mm_srli_epi16(_mm_mulhi_epu16(groups, _mm_set1_epi32(5243)), 3);
  __m128i rest = _mm_sub_epi16(groups, _mm_mullo_epi16(hundreds, _mm_set1_epi32(100)));
  __m128i pairs = _mm_or_si128(hundreds, _mm_slli_epi32(rest, 16));
  __m128i tens = _mm_mulhi_epu16(pairs, _mm_set1_epi16(6554));
  __m128i ones = _mm_sub_epi16(pairs, _mm_mullo_epi16(tens, _mm_set1_epi16(10)));
  __m128i low = _mm_unpacklo_epi16(tens, ones); // lanes 0 to 7: the zero and 7 digits
  __m128i high = _mm_unpackhi_epi16(tens, ones);
  // The last digit that is not zero ends the digits (the first is never zero).
  __m128i zero = _mm_setzero_si128();
  uint32_t zeroBytes = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi16(low, zero))) |
                       static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi16(high, zero))) << 16;
  const int count = (31 - std::countl_zero(~zeroBytes)) / 2; // the lane of the last digit
  __m128i zeros = _mm_set1_epi16('0');
  low = _mm_add_epi16(low, zeros);
  high = _mm_add_epi16(high, zeros);
  *out = '-'; // overwritten below when the value is positive
  out += negative ? 1 : 0;
  const int exponent = rounded.exponent;
  if (exponent >= 0 && exponent < 15) {
    // With the zero in lane 0, the digits after the point already stand in their lanes;
    // those before it move one lane earlier, and the point, written last, takes the lane
    // between.
    const int whole = exponent + 1;
    __m128i earlierLow = _mm_or_si128(_mm_srli_si128(low, 2), _mm_slli_si128(high, 14));
    __m128i earlierHigh = _mm_srli_si128(high, 2);
    __m128i at = _mm_set1_epi16(static_cast<short>(whole));
    auto place = [&](__m128i digits, __m128i earlier, __m128i lanes) {
      __m128i before = _mm_cmpgt_epi16(at, lanes);
      return _mm_or_si128(_mm_and_si128(before, earlier), _mm_andnot_si128(before, digits));
    };
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     place(low, earlierLow, _mm_set_epi16(7, 6, 5, 4, 3, 2, 1, 0)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8),
                     place(high, earlierHigh, _mm_set_epi16(15, 14, 13, 12, 11, 10, 9, 8)));
    out[whole] = '.';
    return out + (count > whole ? count + 1 : whole);
  }
  if (exponent < 0 && exponent >= -4) {
    // "0.", up to three zeros, then the digits, with the zero of lane 0 on the place
    // before them, which is the point's when there are no zeros.
    const int leadingZeros = -exponent - 1;
    const char16_t lead[] = {'0', '.', '0', '0', '0'};
    std::copy_n(lead, 5, out);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 1 + leadingZeros), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 9 + leadingZeros), high);
    out[1] = '.';
    return out + 2 + leadingZeros + count;
  }
  char ascii[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(ascii), _mm_packus_epi16(low, high));
  return LayOut(out, false, ascii + 1, count, exponent, 15);
}
#endif

// The general form by the slower means: exact 128-bit arithmetic, then the shortest digits,
// then the standard library's rounding to the precision.
template <class Char> Char* GeneralExactly(Char* out, double value, int significantDigits) {
  if (!std::isfinite(value)) {
    // Spelled as std::to_chars spells them ("inf", "-inf", "nan", "-nan"), which is also
    // how the document writer names such a value when it refuses it. The digit paths below
    // assume digits and an exponent, and would read past what an infinity writes.
    char buffer[8];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::copy(buffer, written.ptr, out);
  }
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

template <class Char> Char* General(Char* out, double value, int significantDigits) {
  significantDigits = std::clamp(significantDigits, 1, MaxSignificantDigits);
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const bool negative = (bits >> 63) != 0;
  if (significantDigits == 15) {
    if (Rounded rounded = RoundQuickly<15>(bits); rounded.digits != 0) {
#if defined(FENQUIL_SSE2_DIGITS)
      if constexpr (sizeof(Char) == 2) {
        return WriteRoundedWide(out, negative, rounded);
      }
#endif
      return WriteRounded(out, negative, rounded, 15);
    }
  } else if (significantDigits == 7) {
    if (Rounded rounded = RoundQuickly<7>(bits); rounded.digits != 0) {
      return WriteRounded(out, negative, rounded, 7);
    }
  }
  return GeneralExactly(out, value, significantDigits);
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
