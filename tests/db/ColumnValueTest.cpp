/*
 * Feeds hand-written driver cells to the conversions that turn database values into Variants, and
 * checks the kind and the text that come out. OleDate makes a timestamp a count of days with the
 * time as a fraction, while ColumnValue goes by the column's kind and, where that kind cannot hold
 * the value, by the value too. Rows in a table drive the loops, and SCOPED_TRACE names the row
 * that failed.
 */
#include "db/ColumnValue.h"

#include <gtest/gtest.h>

namespace {

using BaseDatos::ColumnValue;
using BaseDatos::OleDate;
using odbc::ColumnKind;

// The whole part counts midnights and the fraction is the share of the day gone by: 18:00 gives
// .75, and half a second adds 0.5 / 86400.
TEST(ColumnValue, DatesCountDaysFromTheOleEpoch) {
  struct Row {
    const char* name;
    odbc::Timestamp at;
    double oleDate;
  };
  const Row rows[] = {
      {"epoch", {1899, 12, 30, 0, 0, 0, 0}, 0},
      {"first of 1900", {1900, 1, 1, 0, 0, 0, 0}, 2},
      {"a sale day", {2023, 1, 10, 0, 0, 0, 0}, 44936},
      {"noon", {2023, 1, 10, 12, 0, 0, 0}, 44936.5},
      {"half a second", {2023, 1, 10, 0, 0, 0, 500000000}, 44936 + 0.5 / 86400},
      {"leap day", {2024, 2, 29, 18, 0, 0, 0}, 45351.75},
      // Before the epoch the time still runs forward from midnight: 06:00 of the day before
      // is -1.25, not -0.75.
      {"before the epoch", {1899, 12, 29, 6, 0, 0, 0}, -1.25},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_DOUBLE_EQ(OleDate(row.at), row.oleDate);
  }
}

// The column sets the kind until the value does not fit: 40000 is above 32767, so a SmallInt cell
// becomes Long, and 5000000000 is beyond 32 bits, so an Integer cell becomes Decimal. Decimal
// cells arrive as text, and text that is no number stays a String.
TEST(ColumnValue, TakesTheKindOfTheColumnType) {
  struct Row {
    const char* name;
    odbc::Cell cell;
    ColumnKind kind;
    VariantKind expected;
    const char16_t* text;
  };
  const Row rows[] = {
      {"text", Text(u"ANA"), ColumnKind::Text, VariantKind::String, u"ANA"},
      {"empty text", Text(), ColumnKind::Text, VariantKind::String, u""},
      {"tinyint", int64_t{200}, ColumnKind::TinyInt, VariantKind::Byte, u"200"},
      {"smallint", int64_t{-5}, ColumnKind::SmallInt, VariantKind::Integer, u"-5"},
      {"smallint beyond 16 bits", int64_t{40000}, ColumnKind::SmallInt, VariantKind::Long,
       u"40000"},
      {"int", int64_t{123456}, ColumnKind::Integer, VariantKind::Long, u"123456"},
      {"int beyond 32 bits", int64_t{5000000000}, ColumnKind::Integer, VariantKind::Decimal,
       u"5000000000"},
      {"bigint", int64_t{7}, ColumnKind::BigInt, VariantKind::Decimal, u"7"},
      {"real", 0.5, ColumnKind::Real, VariantKind::Single, u"0.5"},
      {"float", 116.25, ColumnKind::Double, VariantKind::Double, u"116.25"},
      {"decimal keeps its digits", Text(u"12345678901234567890.1234"), ColumnKind::Decimal,
       VariantKind::Decimal, u"12345678901234567890.1234"},
      {"decimal without a leading zero", Text(u".50"), ColumnKind::Decimal, VariantKind::Decimal,
       u"0.5"},
      {"decimal padded with blanks", Text(u" 16.00 "), ColumnKind::Decimal, VariantKind::Decimal,
       u"16"},
      {"decimal column holding no number", Text(u"n/a"), ColumnKind::Decimal, VariantKind::String,
       u"n/a"},
      {"bit", true, ColumnKind::Bit, VariantKind::Boolean, u"True"},
      {"date", odbc::Timestamp{2023, 1, 10, 0, 0, 0, 0}, ColumnKind::Date, VariantKind::Date,
       u"10/01/2023"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Variant value = ColumnValue(row.cell, row.kind);
    EXPECT_EQ(value.Kind(), row.expected);
    EXPECT_EQ(value.ToText(), row.text);
  }
}

TEST(ColumnValue, NullIsNullWhateverTheColumnType) {
  for (ColumnKind kind : {ColumnKind::Text, ColumnKind::Integer, ColumnKind::Decimal,
                          ColumnKind::Double, ColumnKind::Bit, ColumnKind::Date}) {
    SCOPED_TRACE(static_cast<int>(kind));
    // A default-constructed cell is null even for a Text column, unlike a cell holding an empty
    // Text, which gives an empty String.
    EXPECT_TRUE(ColumnValue(odbc::Cell{}, kind).IsNull());
  }
}

} // namespace
