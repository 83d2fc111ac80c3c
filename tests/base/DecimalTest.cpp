/*
 * Pins how decimal text turns into a value of at most 96 bits of digits and 28 decimals, and back
 * into text. The tables send named rows through Parse, and through ToText where a value is
 * expected, so reading, rounding and writing are checked together. Malformed text must raise
 * TypeMismatch and a magnitude out of reach Overflow, while one too small for 28 decimals is no
 * error and gives 0.
 */
#include "base/Decimal.h"
#include "base/RuntimeError.h"

#include <gtest/gtest.h>

#include <optional>

TEST(Decimal, ReadsAndWritesExactly) {
  struct Row {
    const char* name;
    TextView text;
    TextView expected;
  };
  // The largest value is 2^96 - 1, which has 29 digits. The 28-decimals row is 5e-29, exactly half
  // the last unit, so it goes to the even 0. The last row has 30 digits and must lose one: .46
  // becomes .5.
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
    // Compares spelling, not just value: "1.50" or "-0" would fail here.
    EXPECT_EQ(Decimal::Parse(row.text).ToText(), row.expected);
  }
}

// Digits beyond 28 decimals or 29 digits are dropped and the value rounded once, on all of
// them together: rounding one dropped digit at a time rounds twice and comes out a unit
// high (1449 -> 145 -> 15).
TEST(Decimal, RoundsTheDroppedDigitsOnceHalvesToEven) {
  struct Row {
    const char* name;
    TextView text;
    TextView expected;
  };
  // In units of 1e-28 the first three rows hold 14.49, which gives 14. The ties 2.5 and 3.5 give 2
  // and 4, while 2.50001 is past the tie and gives 3. In the carry row the tie falls on an odd 9,
  // so it rounds up through all the nines to 1.
  const Row rows[] = {
      {"more than 28 decimals", u"0.000000000000000000000000001449",
       u"0.0000000000000000000000000014"},
      {"negative", u"-0.000000000000000000000000001449", u"-0.0000000000000000000000000014"},
      {"written with an exponent", u"1449e-30", u"0.0000000000000000000000000014"},
      {"exact tie to the even digit below", u"0.00000000000000000000000000025",
       u"0.0000000000000000000000000002"},
      {"exact tie to the even digit above", u"0.00000000000000000000000000035",
       u"0.0000000000000000000000000004"},
      {"tie broken by a later digit", u"0.000000000000000000000000000250001",
       u"0.0000000000000000000000000003"},
      {"just below half of the last unit", u"0.00000000000000000000000000004999", u"0"},
      {"more than 29 digits", u"9.0000000000000000000000000004449", u"9"},
      {"more than 29 digits, above half", u"9.00000000000000000000000000051",
       u"9.000000000000000000000000001"},
      {"29 digits kept below the largest", u"1.0000000000000000000000000001449",
       u"1.0000000000000000000000000001"},
      {"whole number of 29 digits", u"12345678901234567890123456789.45",
       u"12345678901234567890123456789"},
      {"carry into a new digit", u"0.99999999999999999999999999995", u"1"},
      {"below half next to the largest", u"7922816251426433759354395033.5499",
       u"7922816251426433759354395033.5"},
      // Rounding up would pass 2^96; the largest magnitude is nearer than a whole number.
      {"carry past the largest keeps the largest", u"7922816251426433759354395033.55",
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
  // The last row is a tie on the odd final 5, so it rounds up to 2^96 and raises. The row ending
  // in 033.55 in the test before has a decimal left and keeps the largest digits instead.
  const Row rows[] = {
      {"empty", u"", ErrorNumber::TypeMismatch},
      {"lone minus", u"-", ErrorNumber::TypeMismatch},
      {"exponent without digits", u"1e", ErrorNumber::TypeMismatch},
      {"sign after digits", u"1-2", ErrorNumber::TypeMismatch},
      {"two points", u"1.2.3", ErrorNumber::TypeMismatch},
      {"beyond 96 bits", u"79228162514264337593543950336", ErrorNumber::Overflow},
      {"huge exponent", u"1e999", ErrorNumber::Overflow},
      {"rounds past the largest", u"79228162514264337593543950335.5", ErrorNumber::Overflow},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    try {
      Decimal::Parse(row.text);
      // Without this a Parse that returns normally would pass the row, since the only expectation
      // sits in the catch.
      ADD_FAILURE() << "no error";
    } catch (const RuntimeError& error) {
      EXPECT_EQ(error.Number(), row.error);
    }
  }
}

// Texts of 100 KB and more: the exponent is read exactly however many digits stand before
// it or in it, so the value is the one written, or an overflow when it is out of reach.
TEST(Decimal, ReadsLongTextsExactlyOrReportsOverflow) {
  const std::u16string zeros(150000, u'0');
  struct Row {
    const char* name;
    // Owned text, not a view: the rows are concatenated, and a view would outlive the temporary
    // string it points into.
    Text text;
    std::optional<Text> expected; // nothing: overflow
  };
  // In the first row 15 ends at decimal 150002, and moving the point 150001 places gives 1.5. The
  // last two rows start from 1e-150001: an exponent of 100000 leaves 1e-50001, which rounds to 0,
  // and 150042 makes 1e41, beyond the largest value of about 7.9e28.
  const Row rows[] = {
      {"a long fraction moved back by its exponent", u"0." + zeros + u"15e150001", u"1.5"},
      {"long whole digits moved by a negative exponent", u"1" + zeros + u"e-150000", u"1"},
      {"an exponent with a long run of leading zeros", u"25e" + zeros + u"2", u"2500"},
      {"an exponent of more digits than any value", u"1e99999999999999999999999", std::nullopt},
      {"a negative exponent of more digits than any value", u"1e-99999999999999999999999", u"0"},
      {"zero with an exponent of more digits than any value", u"0e99999999999999999999999", u"0"},
      {"a long fraction left too long", u"0." + zeros + u"1e100000", u"0"},
      {"a long fraction moved too far", u"0." + zeros + u"1e150042", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.expected) {
      EXPECT_EQ(Decimal::Parse(row.text).ToText(), *row.expected);
      // Rows with a value are done here; the rest must raise.
      continue;
    }
    try {
      Decimal::Parse(row.text);
      ADD_FAILURE() << "no overflow";
    } catch (const RuntimeError& error) {
      EXPECT_EQ(error.Number(), ErrorNumber::Overflow);
    }
  }
}

TEST(Decimal, ConvertsToDouble) {
  // The macro allows four units in the last place, as 0.16 has no exact binary form.
  EXPECT_DOUBLE_EQ(Decimal::Parse(u"-0.16").ToDouble(), -0.16);
}
