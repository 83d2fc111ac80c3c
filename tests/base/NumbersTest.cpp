#include "base/NumberReading.h"
#include "base/NumberText.h"
#include "base/Rounding.h"
#include "base/RuntimeError.h"
#include "base/Variant.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

TEST(NumberReading, ReadsTheLongestLeadingNumber) {
  struct Row {
    const char* name;
    TextView text;
    double expected;
  };
  const Row rows[] = {
      {"unit after number", u"2 min", 2},
      {"fraction", u"0.25", 0.25},
      {"leading blanks", u"   7", 7},
      {"sign", u"-3.5x", -3.5},
      {"second point ends it", u"1.2.3", 1.2},
      {"exponent", u"1.5e3", 1500},
      {"exponent without digits is not part of it", u"4e", 4},
      {"no number", u"yes", 0},
      {"empty", u"", 0},
      {"only a point", u".", 0},
      {"leading point", u".5", 0.5},
      {"word True carries no number", u"True", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_DOUBLE_EQ(ReadNumber(row.text), row.expected);
  }
}

TEST(NumberReading, RaisesOverflowBeyondTheDoubleRange) {
  EXPECT_THROW(ReadNumber(u"1e999"), RuntimeError);
  EXPECT_DOUBLE_EQ(ReadNumber(u"1e-999"), 0.0);
}

TEST(NumberText, WritesInvariantDecimalText) {
  struct Row {
    const char* name;
    double value;
    TextView expected;
  };
  const Row rows[] = {
      {"integer", 116, u"116"},
      {"half", 0.5, u"0.5"},
      {"tax rate", 0.16, u"0.16"},
      {"negative", -3.25, u"-3.25"},
      {"one third", 1.0 / 3.0, u"0.333333333333333"},
      {"large", 1e20, u"1E+20"},
      {"small", 1e-7, u"1E-07"},
      {"negative zero", -0.0, u"0"},
      {"fifteen digits", 123456789012345.0, u"123456789012345"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(NumberText(row.value), row.expected);
  }
  EXPECT_EQ(NumberText(0.1f), u"0.1");
  EXPECT_EQ(CurrencyText(125000), u"12.5");
  EXPECT_EQ(CurrencyText(-1), u"-0.0001");
}

// A value outside the digits' reach gets a fixed spelling and stays inside its buffer; the
// sanitizer build is where a stray write here would show. Every way in is tried: both
// widths of NumberText, both kinds of output of GeneralNumberChars, and the Variant's text.
TEST(NumberText, SpellsInfinitiesAndNaNWithinItsBuffer) {
  constexpr double infinity = std::numeric_limits<double>::infinity();
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  struct Row {
    const char* name;
    double value;
    TextView expected;
  };
  const Row rows[] = {
      {"infinity", infinity, u"inf"},
      {"minus infinity", -infinity, u"-inf"},
      {"nan", nan, u"nan"},
      {"nan with its sign bit set", -nan, u"-nan"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(NumberText(row.value), row.expected);
    EXPECT_EQ(NumberText(static_cast<float>(row.value)), row.expected);
    EXPECT_EQ(PlainNumberText(row.value), row.expected);
    EXPECT_EQ(Variant::Double(row.value).ToText(), row.expected);
    EXPECT_EQ(Variant::Single(static_cast<float>(row.value)).ToText(), row.expected);
    for (int digits : {7, 15}) {
      char narrow[32];
      EXPECT_EQ(FromAscii(std::string_view(narrow, GeneralNumberChars(narrow, row.value, digits))),
                row.expected);
      char16_t wide[32];
      EXPECT_EQ(
          TextView(wide, static_cast<size_t>(GeneralNumberChars(wide, row.value, digits) - wide)),
          row.expected);
    }
  }
}

// The room is 32 characters whatever precision is asked: one beyond what fits gives what the
// largest that fits gives, and one below 1 gives one digit. The buffers are exactly the
// room, on the heap, where the sanitizer build sees a write past it.
TEST(NumberText, GeneralNumberCharsKeepsAnyPrecisionWithinItsRoom) {
  struct Row {
    const char* name;
    int digits;
    int sameAs;
  };
  const Row rows[] = {
      {"the most that fit", MaxSignificantDigits, MaxSignificantDigits},
      {"one more", MaxSignificantDigits + 1, MaxSignificantDigits},
      {"far more", 1000, MaxSignificantDigits},
      {"the largest int", std::numeric_limits<int>::max(), MaxSignificantDigits},
      {"zero", 0, 1},
      {"negative", -5, 1},
  };
  const double values[] = {-1.2345678901234567e-300, 2.0 / 3.0, -9.87654321e+299, 5e-324};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const double value : values) {
      std::vector<char> narrow(32);
      std::vector<char> expected(32);
      const char* end = GeneralNumberChars(narrow.data(), value, row.digits);
      const char* expectedEnd = GeneralNumberChars(expected.data(), value, row.sameAs);
      EXPECT_EQ(
          std::string_view(narrow.data(), static_cast<size_t>(end - narrow.data())),
          std::string_view(expected.data(), static_cast<size_t>(expectedEnd - expected.data())));
      std::vector<char16_t> wide(32);
      const char16_t* wideEnd = GeneralNumberChars(wide.data(), value, row.digits);
      EXPECT_EQ(ToUtf8(TextView(wide.data(), static_cast<size_t>(wideEnd - wide.data()))),
                std::string(static_cast<const char*>(expected.data()), expectedEnd));
    }
  }
}

// Settings are written back in the form people write them: never in exponent form, and
// reading the text gives the number back.
TEST(PlainNumberText, WritesEveryMagnitudeAsPlainDecimals) {
  struct Row {
    const char* name;
    double value;
    TextView expected;
  };
  const Row rows[] = {
      {"hundred-thousandth", 0.00001, u"0.00001"},
      {"tiny with digits", -1.25e-7, u"-0.000000125"},
      {"large", 1e20, u"100000000000000000000"},
      {"large with digits", 1.5e16, u"15000000000000000"},
      {"fraction", 0.25, u"0.25"},
      {"whole", 120, u"120"},
      {"negative", -3.5, u"-3.5"},
      {"mixed", 123.456, u"123.456"},
      {"rounded to fifteen digits", 1.0 / 3.0, u"0.333333333333333"},
      {"rounding carries into a new digit", 9.9999999999999995, u"10"},
      {"zero", 0.0, u"0"},
      {"negative zero", -0.0, u"0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Text text = PlainNumberText(row.value);
    EXPECT_EQ(text, row.expected);
    EXPECT_EQ(text.find_first_of(u"eE"), Text::npos);
    EXPECT_DOUBLE_EQ(ReadNumber(text), std::stod(ToUtf8(NumberText(row.value))));
  }
  EXPECT_EQ(PlainNumberText(1e-300).size(), 302u);
  EXPECT_EQ(PlainNumberText(std::numeric_limits<double>::max()).size(), 309u);
}

// The number text takes fast paths (a rounding decided from a truncated power of ten, the
// digits put together several at a time, exact integer arithmetic, shortest digits);
// every double must still come out as the rounding to 15 (7 for a single) significant
// digits that the general conversion of the standard library gives, ties to even
// included, in both character types.
TEST(NumberText, FastPathsAgreeWithTheGeneralConversion) {
  auto general = [](double value, int digits) {
    char buffer[40];
    auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
    return std::string(buffer, result.ptr);
  };
  auto fast = [](double value, int digits) {
    char buffer[40];
    return std::string(buffer, GeneralNumberChars(buffer, value, digits));
  };
  auto fastWide = [](double value, int digits) {
    char16_t buffer[40];
    return ToUtf8(TextView(buffer, GeneralNumberChars(buffer, value, digits) - buffer));
  };
  std::vector<double> values = {0.1 + 0.2,
                                1e-8,
                                9.999999999999999e-9,
                                1e15 - 0.5,
                                1e15,
                                999999999999999.4,
                                999999999999999.5,
                                99999999999999.95,
                                123456789012345.6,
                                0.30000000000000004,
                                65.613616999999977,
                                -65.613616999999977,
                                -141.0000000000001,
                                5e-324,
                                2.2250738585072009e-308,
                                2.2250738585072014e-308,
                                1.7976931348623157e308,
                                4.35,
                                0.000123456789012345678,
                                0.0001,
                                0.00099999999999999995,
                                1e-5,
                                1e21,
                                1e22,
                                1e23};
  // Exact ties at the sixteenth digit: a fifteen-digit whole number and a half, the same
  // digits further down, and sixteen-digit whole numbers ending in 5 (where the power of
  // ten the fast rounding scales by is itself rounded, so it cannot tell a tie).
  for (double whole : {100000000000000.0, 100000000000001.0, 123456789012344.0, 123456789012345.0,
                       999999999999998.0}) {
    values.push_back(whole + 0.5);
    values.push_back((whole + 0.5) / 1024);
    values.push_back(whole * 10 + 5);
  }
  // Every power of ten a double comes near, and the doubles on either side.
  for (int exponent = -323; exponent <= 308; ++exponent) {
    double power = std::pow(10.0, exponent);
    values.push_back(power);
    values.push_back(std::nextafter(power, 0.0));
    values.push_back(std::nextafter(power, 1e308));
  }
  std::mt19937_64 random(15);
  for (int i = 0; i < 200000; ++i) {
    uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    if (std::isfinite(value)) {
      values.push_back(value);
    }
    // Coordinates and amounts written with 17 digits, as in the corpus documents.
    double scale = std::pow(10.0, static_cast<double>(random() % 30) - 12);
    values.push_back(static_cast<double>(random() % 100000000000000000) / 1e17 * scale);
    values.push_back(-static_cast<double>(random() % 1000000) / 1e6 * scale);
    // Nearest doubles to 15-digit midpoints and to the numbers just beside them.
    std::string digits = std::to_string(100000000000000 + random() % 900000000000000);
    const char* tails[] = {"5", "49999", "50001", "4999999999", "5000000001"};
    std::string text = digits.substr(0, 1) + "." + digits.substr(1) + tails[random() % 5] + "e" +
                       std::to_string(static_cast<int>(random() % 600) - 300);
    double nearMidpoint = 0;
    std::from_chars(text.data(), text.data() + text.size(), nearMidpoint);
    values.push_back(nearMidpoint);
  }
  for (double value : values) {
    ASSERT_EQ(fast(value, 15), general(value, 15)) << std::hexfloat << value;
    ASSERT_EQ(fastWide(value, 15), general(value, 15)) << std::hexfloat << value;
  }

  // Singles to 7 digits, ties included: a 7-digit whole number and a half is a float.
  std::vector<float> singles = {0.1f,       16.5f,  1234567.5f,   1234568.5f,
                                9999999.5f, 1e-45f, 3.4028235e38f};
  for (int i = 0; i < 100000; ++i) {
    uint32_t bits = static_cast<uint32_t>(random());
    float value;
    std::memcpy(&value, &bits, sizeof value);
    if (std::isfinite(value)) {
      singles.push_back(value);
    }
    float whole = static_cast<float>(1000000 + random() % 9000000) + 0.5f;
    singles.push_back(std::ldexp(whole, -static_cast<int>(random() % 40)));
  }
  for (float single : singles) {
    double value = static_cast<double>(single);
    ASSERT_EQ(fast(value, 7), general(value, 7)) << std::hexfloat << value;
    ASSERT_EQ(fastWide(value, 7), general(value, 7)) << std::hexfloat << value;
  }
}

TEST(DigitPattern, PadsWholeNumbers) {
  EXPECT_EQ(DigitPattern(1, 5), u"00001");
  EXPECT_EQ(DigitPattern(1234, 10), u"0000001234");
  EXPECT_EQ(DigitPattern(28, 2), u"28");
  EXPECT_EQ(DigitPattern(123, 2), u"123");
  EXPECT_EQ(DigitPattern(-1, 5), u"-00001");
}

TEST(Rounding, RoundsHalvesToEven) {
  EXPECT_EQ(RoundToInt16(2.5), 2);
  EXPECT_EQ(RoundToInt16(3.5), 4);
  EXPECT_EQ(RoundToInt16(-2.5), -2);
  EXPECT_EQ(RoundToInt16(2.6), 3);
  EXPECT_EQ(RoundToInt32(0.25 * 60000), 15000);
  EXPECT_DOUBLE_EQ(RoundToDecimals(16.125, 2), 16.12);
  EXPECT_DOUBLE_EQ(RoundToDecimals(16.135, 2), 16.14);
  EXPECT_DOUBLE_EQ(RoundToDecimals(100.0 / 1.16, 6), 86.206897);
  EXPECT_DOUBLE_EQ(RoundToDecimals(0.005, 2), 0.0);
  EXPECT_DOUBLE_EQ(RoundToDecimals(0.0051, 2), 0.01);
  EXPECT_DOUBLE_EQ(RoundToDecimals(-1.005, 2), -1.0);
  EXPECT_DOUBLE_EQ(RoundToDecimals(12.0, 2), 12.0);
}

TEST(Rounding, RaisesOverflowOutsideTheTargetWidth) {
  struct Row {
    const char* name;
    double value;
  };
  const Row rows[] = {{"above 16 bits", 40000},
                      {"below 16 bits", -32769},
                      {"not a number", std::numeric_limits<double>::quiet_NaN()}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    try {
      RoundToInt16(row.value);
      ADD_FAILURE() << "no error";
    } catch (const RuntimeError& error) {
      EXPECT_EQ(error.Number(), ErrorNumber::Overflow);
      EXPECT_EQ(error.Description(), u"Overflow");
    }
  }
  EXPECT_THROW(RoundToInt32(3e9), RuntimeError);
  EXPECT_EQ(RoundToInt16(-32768.4), -32768);
}
