#include "base/NumberReading.h"
#include "base/NumberText.h"
#include "base/Rounding.h"
#include "base/RuntimeError.h"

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

// The number text takes fast paths (exact integer arithmetic, shortest digits); every
// double must still come out as the rounding to 15 significant digits that the general
// conversion of the standard library gives, ties to even included.
TEST(NumberText, FastPathsAgreeWithTheGeneralConversion) {
  auto general = [](double value) {
    char buffer[40];
    auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    return std::string(buffer, result.ptr);
  };
  auto fast = [](double value) {
    char buffer[40];
    return std::string(buffer, GeneralNumberChars(buffer, value, 15));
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
                                5e-324,
                                2.2250738585072014e-308,
                                1.7976931348623157e308,
                                4.35,
                                0.000123456789012345678};
  // Exact ties at the sixteenth digit: a fifteen-digit whole number and a half.
  for (double whole : {100000000000000.0, 100000000000001.0, 123456789012344.0, 123456789012345.0,
                       999999999999998.0}) {
    values.push_back(whole + 0.5);
    values.push_back((whole + 0.5) / 1024); // the same digits further down, still exact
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
  }
  for (double value : values) {
    ASSERT_EQ(fast(value), general(value)) << std::hexfloat << value;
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
