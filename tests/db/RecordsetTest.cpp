/*
 * Exercises an in-memory record set built from column names and rows: a forward walk to the end,
 * lookups by column name, and the errors raised on misuse. Field reads from the current row,
 * MoveNext advances it, and Eof turns true one step past the last row. Both Field and a further
 * MoveNext need a current row, so callers test Eof first.
 */
#include "db/Recordset.h"

#include "base/RuntimeError.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using BaseDatos::CursorType;
using BaseDatos::LockType;

Recordset TwoTickets() {
  return Recordset({u"folio", u"cfdi_codigo_unico"},
                   {{Variant(u"A1"), Variant(u"X-1")}, {Variant(u"A2"), Variant::Null()}},
                   CursorType::Static, LockType::Optimistic);
}

// ADD_FAILURE records the failure without throwing, so it does not land in the catch. An exception
// of another type leaves this helper and fails the test in GoogleTest.
void ExpectError(const std::function<void()>& action, int32_t number, const Text& description) {
  try {
    action();
    ADD_FAILURE() << "no error";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.Number(), number);
    EXPECT_EQ(error.Description(), description);
  }
}

TEST(Recordset, WalksItsRowsForwardWithTheCountKnownFirst) {
  Recordset rows = TwoTickets();
  EXPECT_EQ(rows.RecordCount(), 2);
  ASSERT_FALSE(rows.Eof());
  EXPECT_EQ(rows.Field(u"folio").ToText(), u"A1");
  rows.MoveNext();
  EXPECT_EQ(rows.Field(u"folio").ToText(), u"A2");
  EXPECT_TRUE(rows.Field(u"cfdi_codigo_unico").IsNull());
  rows.MoveNext();
  EXPECT_TRUE(rows.Eof());
  EXPECT_EQ(rows.RecordCount(), 2);
}

TEST(Recordset, MatchesColumnNamesWithoutRegardToCase) {
  Recordset rows = TwoTickets();
  EXPECT_EQ(rows.Field(u"FOLIO").ToText(), u"A1");
  EXPECT_EQ(rows.Field(u"Cfdi_Codigo_Unico").ToText(), u"X-1");
}

// The name matches two columns when case is ignored, and the leftmost wins: total and TOTAL both
// read 10 in the first row, never 11. The changing orders would expose a lookup that guesses the
// next column from the previous one.
TEST(Recordset, GivesTheFirstOfEqualNamesInAnyOrderOfLookups) {
  Recordset rows({u"id", u"Nombre", u"NOMBRE", u"total", u"Total"},
                 {{Variant(u"1"), Variant(u"a"), Variant(u"b"), Variant(u"10"), Variant(u"11")},
                  {Variant(u"2"), Variant(u"c"), Variant(u"d"), Variant(u"20"), Variant(u"21")}},
                 CursorType::Static, LockType::Optimistic);
  // Every spelling, in orders that change from row to row as a caller's lookups can.
  const std::vector<TextView> orders[] = {{u"NOMBRE", u"id", u"Total", u"nombre"},
                                          {u"total", u"Nombre", u"ID", u"TOTAL", u"nombre"}};
  const Text expected[2][2] = {{u"a", u"10"}, {u"c", u"20"}};
  // The last increment moves from the second row to the end, which is allowed; only a move made
  // from the end raises an error.
  for (int row = 0; row < 2; ++row, rows.MoveNext()) {
    for (const auto& order : orders) {
      for (TextView name : order) {
        const Text value = rows.Field(name).ToText();
        if (EqualsIgnoringCase(name, u"nombre")) {
          EXPECT_EQ(value, expected[row][0]);
        } else if (EqualsIgnoringCase(name, u"total")) {
          EXPECT_EQ(value, expected[row][1]);
        }
      }
    }
  }
}

// The unknown name is tried while a row is current, since past the end even a known name raises
// 3021. With two rows the second MoveNext reaches the end quietly and the third raises.
TEST(Recordset, ReportsMisuseAsThePlatformRecordSetDoes) {
  const Text noCurrentRecord = u"Either BOF or EOF is True, or the current record has been "
                               u"deleted. Requested operation requires a current record.";
  Recordset rows = TwoTickets();
  ExpectError([&] { rows.Field(u"mesero"); }, 3265,
              u"Item cannot be found in the collection corresponding to the requested name or "
              u"ordinal.");
  rows.MoveNext();
  rows.MoveNext();
  ExpectError([&] { rows.Field(u"folio"); }, 3021, noCurrentRecord);
  ExpectError([&] { rows.MoveNext(); }, 3021, noCurrentRecord);
}

TEST(Recordset, WithoutRowsIsAtTheEndAtOnce) {
  Recordset rows({u"folio"}, {}, CursorType::Static, LockType::Optimistic);
  EXPECT_EQ(rows.RecordCount(), 0);
  EXPECT_TRUE(rows.Eof());
}

TEST(Recordset, RecordsHowItWasOpened) {
  Recordset rows = TwoTickets();
  EXPECT_EQ(rows.Cursor(), CursorType::Static);
  EXPECT_EQ(rows.Lock(), LockType::Optimistic);
  // The constructor was given no cache size, so 250 is what a record set reports by itself.
  EXPECT_EQ(rows.CacheSize(), 250);
}

} // namespace
