#include "base/Decimal.h"
#include "base/RuntimeError.h"

#include <gtest/gtest.h>

TEST(Decimal, ReadsAndWritesExactly) {
  struct Row {
    const char* name;
    TextView text;
    TextView expected;
  };
  const Row rows[] = {
      {"integer", u"116", u"116"},
      {"fraction", u"0.1", u"0.1"},
      {"negative", u"-3.25", u"-3.25"},
      {"trailing zeros dropped", u"1.500", u"1.5"},
      {"exponent", u"1.5E3", u"1500"},
      {"negative exponent", u"25e-3", u"0.025"},
      {"plus sign", u"+7", u"7"},
      {"point without fraction", u"1.", u"1"},
      {"largest", u"79228162514264337593543950335", u"79228162514264337593543950335"},
      {"beyond 28 decimals rounds half even", u"0.00000000000000000000000000005", u"0"},
      {"negative zero", u"-0", u"0"},
      {"too many digits with a fraction round", u"7922816251426433759354395033.46",
       u"7922816251426433759354395033.5"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Decimal::Parse(row.text).ToText(), row.expected);
  }
}

TEST(Decimal, RejectsMalformedTextAndOverflows) {
  struct Row {
    const char* name;
    TextView text;
    int32_t error;
  };
  const Row rows[] = {
      {"empty", u"", ErrorNumber::TypeMismatch},
      {"lone minus", u"-", ErrorNumber::TypeMismatch},
      {"exponent without digits", u"1e", ErrorNumber::TypeMismatch},
      {"sign after digits", u"1-2", ErrorNumber::TypeMismatch},
      {"two points", u"1.2.3", ErrorNumber::TypeMismatch},
      {"beyond 96 bits", u"79228162514264337593543950336", ErrorNumber::Overflow},
      {"huge exponent", u"1e999", ErrorNumber::Overflow},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    try {
      Decimal::Parse(row.text);
      ADD_FAILURE() << "no error";
    } catch (const RuntimeError& error) {
      EXPECT_EQ(error.Number(), row.error);
    }
  }
}

TEST(Decimal, ConvertsToDouble) {
  EXPECT_DOUBLE_EQ(Decimal::Parse(u"-0.16").ToDouble(), -0.16);
}
