// The list step on the demo POS's texts, through the real driver manager and the SQLite
// driver: each ticket's key as the query returns it, the session's table of waiting keys, and
// one batch of new tickets first and due retries after.

#include "sync/DemoPos.h"

#include "db/BaseDatos.h"
#include "db/Recordset.h"
#include "support/LogLines.h"
#include "support/OdbcTestEnvironment.h"
#include "support/PosDatabase.h"
#include "support/TempAppFolder.h"
#include "support/TestSystem.h"
#include "sync/QuerySets.h"
#include "sync/TicketBatch.h"
#include "sync/WaitingTickets.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Reason = Sync::WaitingTickets::Reason;

// Gives each test its own POS database file, an open connection, a table of waiting tickets and a
// clock that moves only when the test changes now. app is declared before pos, whose file lies in
// that folder, and connection after both, so that it is destroyed before them.
class DemoPos : public testing::Test {
protected:
  static void SetUpTestSuite() {
    OdbcTestEnvironment::UseSqlServerDriver(OdbcTestEnvironment::Driver::SQLite);
  }

  DemoPos() : pos((app.Path() / "pos.db").string()) {}

  void SetUp() override { Open(); }

  // ASSERT_TRUE needs a function returning void, so this cannot be done in the constructor. One
  // test calls it again to reopen the connection.
  void Open() {
    ASSERT_TRUE(connection.OpenDatabase(u"(local)", FromUtf8(support::DriverPath(pos.Path())),
                                        u"demo", u""));
  }

  void AddTickets(const std::vector<std::string>& codes) {
    for (const std::string& code : codes) {
      PosDatabase::Ticket ticket;
      // Code NULL gives folio FNULL, and the key of a ticket without a code puts another F before
      // it, hence FFNULL|2023-01-10| below.
      ticket.folio = "F" + code;
      ticket.code = code;
      pos.AddTicket(ticket);
    }
  }

  // A batch's column as UTF-8 texts, in order.
  std::vector<std::string> Batch(const char16_t* column = Sync::ListKeyColumn) {
    // EXPECT and not ASSERT, because this function returns a value; the loop therefore tests rows
    // itself.
    std::unique_ptr<Recordset> rows = Sync::ListTicketBatch(connection, list, waiting);
    EXPECT_NE(rows, nullptr);
    std::vector<std::string> values;
    for (; rows && !rows->Eof(); rows->MoveNext()) {
      const Variant& value = rows->Field(column);
      values.push_back(value.IsNull() ? "NULL" : ToUtf8(value.ToText()));
    }
    return values;
  }

  std::vector<std::string> BatchCodes() { return Batch(u"cfdi_codigo_unico"); }

  // key has the form the list query returns, such as CA1| for code A1.
  void PutAside(const std::string& key) { waiting.PutAside(FromUtf8(key), Reason::Refused); }

  TempAppFolder app;
  LogLines log;
  PosDatabase pos;
  BaseDatos::Connection connection;
  std::chrono::steady_clock::time_point now;
  // The lambda reads now at each call, so adding to now makes waiting tickets due without
  // sleeping.
  Sync::WaitingTickets waiting{[this] { return now; }};
  // Ten is the size of a batch; the retry test below counts on it.
  const Sync::TicketList list = Sync::TicketListFor(Sync::Backend::Demo, 10);
};

// A key is C, the code and a bar or, without a code, F, the folio, a bar, the business day and a
// bar. Rows are expected in the order they were added.
TEST_F(DemoPos, EachTicketHasOneKeyThatNoOtherShares) {
  PosDatabase::Ticket ticket;
  const struct {
    std::string folio;
    std::string code;
    std::string cutDate;
    std::string key;
  } rows[] = {
      {"1", "A1", "2023-01-10", "CA1|"},
      {"2", "a|b", "2023-01-10", "Ca|b|"},
      {"3", "A ", "2023-01-10", "CA |"}, // a trailing blank is part of the code
      {"4", "A", "2023-01-10", "CA|"},
      // Without a code, by folio and business day: the same folio on two days is two tickets.
      {"7", "NULL", "2023-01-10", "F7|2023-01-10|"},
      {"7", "NULL", "2023-01-11", "F7|2023-01-11|"},
  };
  std::vector<std::string> expected;
  for (const auto& row : rows) {
    ticket.folio = row.folio;
    ticket.code = row.code;
    ticket.cutDate = row.cutDate;
    pos.AddTicket(ticket);
    expected.push_back(row.key);
  }
  EXPECT_EQ(Batch(), expected);
}

// Keys must match whole and case for case: CA1| leaves A11 in, and Ca| with Cb| leaves a|b in. C3
// is marked, so it is in no expected list, waiting or not.
TEST_F(DemoPos, LeavesOutExactlyTheTicketsWaitingAside) {
  AddTickets({"A1", "A11", "a|b", "a", "b", "NULL", "C3"});
  pos.Execute("update tickets set sincronizado = 1 where cfdi_codigo_unico = 'C3'");
  const struct {
    const char* name;
    std::vector<std::string> waiting;
    std::vector<std::string> listed;
  } rows[] = {
      {"none waiting", {}, {"A1", "A11", "a|b", "a", "b", "NULL"}},
      {"a code that begins another is not the other", {"CA1|"}, {"A11", "a|b", "a", "b", "NULL"}},
      {"a code holding the separator", {"Ca|b|"}, {"A1", "A11", "a", "b", "NULL"}},
      {"the codes the separator joins", {"Ca|", "Cb|"}, {"A1", "A11", "a|b", "NULL"}},
      {"letter case counts", {"CA|", "CB|"}, {"A1", "A11", "a|b", "a", "b", "NULL"}},
      {"a ticket without a code", {"FFNULL|2023-01-10|"}, {"A1", "A11", "a|b", "a", "b"}},
      {"a marked ticket waiting changes nothing", {"CC3|"}, {"A1", "A11", "a|b", "a", "b", "NULL"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each case starts a new table on the same connection, so keys put aside in the case before
    // must be listed again.
    waiting = Sync::WaitingTickets([this] { return now; });
    for (const std::string& key : row.waiting) {
      PutAside(key);
    }
    EXPECT_EQ(BatchCodes(), row.listed);
  }
}

// Fourteen tickets less the four put aside leave exactly ten new ones, a full batch.
TEST_F(DemoPos, DueRetriesTakeOnlyTheRoomNewTicketsLeave) {
  std::vector<std::string> codes;
  for (int i = 1; i <= 14; ++i) {
    codes.push_back("T" + std::to_string(i));
  }
  AddTickets(codes);
  for (const char* key : {"CT1|", "CT2|", "CT3|", "CT4|"}) {
    PutAside(key);
  }
  const std::vector<std::string> newTickets = {"T5",  "T6",  "T7",  "T8",  "T9",
                                               "T10", "T11", "T12", "T13", "T14"};
  EXPECT_EQ(BatchCodes(), newTickets) << "waiting: left out";
  // One minute is enough for tickets refused once to become due.
  now += 1min;
  EXPECT_EQ(BatchCodes(), newTickets) << "due, but the new tickets fill the batch";

  // Marking two leaves eight new tickets and room for two of the four due ones, T1 and T2.
  pos.Execute("update tickets set sincronizado = 1 where cfdi_codigo_unico in ('T5', 'T6')");
  EXPECT_EQ(BatchCodes(), (std::vector<std::string>{"T7", "T8", "T9", "T10", "T11", "T12", "T13",
                                                    "T14", "T1", "T2"}));

  // A retry that fails again waits again; one that went through leaves the table.
  PutAside("CT1|");
  waiting.Release(u"CT2|");
  // T2 is no longer waiting but still unmarked, so it counts as new and stands first. With T7 to
  // T14 that makes nine, and the last place goes to T3, since T1 waits again.
  EXPECT_EQ(BatchCodes(), (std::vector<std::string>{"T2", "T7", "T8", "T9", "T10", "T11", "T12",
                                                    "T13", "T14", "T3"}));
}

// Both A1 rows have the key CA1|, and the batch keeps one of them.
TEST_F(DemoPos, ATicketListedTwiceGoesOnce) {
  AddTickets({"A1", "A1", "B2"});
  EXPECT_EQ(BatchCodes(), (std::vector<std::string>{"A1", "B2"}));
}

// Five thousand tickets the service refuses wait ahead of three good ones: one list gives
// the good ones, and so does the list after the connection was opened anew, when the
// session's table is gone and is filled again.
TEST_F(DemoPos, ThreeGoodTicketsBehindFiveThousandWaitingAreListedAtOnce) {
  // One recursive statement adds the 5000 rows, with codes RECHAZADO-1 to RECHAZADO-5000; the loop
  // below puts aside the keys with the same numbers.
  pos.Execute("with recursive n(i) as (select 1 union all select i + 1 from n where i < 5000)"
              " insert into tickets (folio, fecha_corte, fecha_venta, cierre, importe_venta,"
              " impuesto, impuesto_porc, formapago, cfdi_codigo_unico, personas, mesa, mesero)"
              " select i, '2023-01-10', '2023-01-10 13:45:00', '2023-01-10 14:05:00', 116, 16,"
              " 0.16, '1', 'RECHAZADO-' || i, 2, '5', 'ANA' from n");
  // Added last, so the refused tickets come first in the table and a batch cut off before they are
  // left out would hold no good one.
  AddTickets({"G1", "G2", "G3"});
  for (int i = 1; i <= 5000; ++i) {
    PutAside("CRECHAZADO-" + std::to_string(i) + "|");
  }
  const std::vector<std::string> good = {"G1", "G2", "G3"};
  EXPECT_EQ(BatchCodes(), good);

  // waiting and now are untouched, so after reopening the same 5000 keys still have to be left
  // out.
  connection.Close();
  Open();
  EXPECT_EQ(BatchCodes(), good);
  EXPECT_EQ(log.Messages(), std::vector<Text>{}) << "no command failed";
}

TEST_F(DemoPos, CountsEveryUnmarkedTicketWaitingOrNot) {
  AddTickets({"A1", "B2", "C3"});
  pos.Execute("update tickets set sincronizado = 1 where cfdi_codigo_unico = 'B2'");
  std::unique_ptr<Recordset> count =
      connection.OpenRecordset(Sync::DemoPos::PendingCountQuery(), {},
                               BaseDatos::CursorType::Static, BaseDatos::LockType::Optimistic);
  // ASSERT ends the test here, because the lines below use the recordset.
  ASSERT_NE(count, nullptr);
  ASSERT_FALSE(count->Eof());
  // A1 and C3 are unmarked and B2 is marked, which makes 2.
  EXPECT_EQ(count->Field(u"pendientes").ToText(), u"2");
}

} // namespace
