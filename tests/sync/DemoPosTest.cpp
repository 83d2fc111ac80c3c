// The demo POS's texts on the real driver manager and the SQLite driver, where the list
// leaves out the tickets waiting aside by the codes bound to its marker.

#include "sync/DemoPos.h"

#include "db/BaseDatos.h"
#include "db/Recordset.h"
#include "support/LogLines.h"
#include "support/OdbcTestEnvironment.h"
#include "support/PosDatabase.h"
#include "support/TempAppFolder.h"
#include "support/TestSystem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class DemoPos : public testing::Test {
protected:
  static void SetUpTestSuite() {
    OdbcTestEnvironment::UseSqlServerDriver(OdbcTestEnvironment::Driver::SQLite);
  }

  DemoPos() : pos((app.Path() / "pos.db").string()) {}

  void SetUp() override {
    ASSERT_TRUE(BaseDatos::OpenDatabase(u"(local)", FromUtf8(support::DriverPath(pos.Path())),
                                        u"demo", u""));
  }

  ~DemoPos() override {
    if (BaseDatos::Connection* connection = BaseDatos::DbConnection()) {
      connection->Close();
    }
    BaseDatos::LastOpenSucceeded = false;
  }

  void AddTickets(const std::vector<std::string>& codes) {
    for (const std::string& code : codes) {
      PosDatabase::Ticket ticket;
      ticket.folio = "F" + code;
      ticket.code = code;
      pos.AddTicket(ticket);
    }
  }

  // The codes the list gives, in order; a ticket without a code shows as its folio.
  std::vector<std::string> Listed(const std::string& waiting) {
    std::unique_ptr<Recordset> rows =
        BaseDatos::OpenRecordset(Sync::DemoPos::TicketListQuery(), {FromUtf8(waiting)},
                                 BaseDatos::CursorType::Static, BaseDatos::LockType::Optimistic);
    EXPECT_NE(rows, nullptr);
    std::vector<std::string> codes;
    for (; rows && !rows->Eof(); rows->MoveNext()) {
      const Variant& code = rows->Field(u"cfdi_codigo_unico");
      codes.push_back(ToUtf8(code.IsNull() ? rows->Field(u"folio").ToText() : code.ToText()));
    }
    return codes;
  }

  TempAppFolder app;
  LogLines log;
  PosDatabase pos;
};

TEST_F(DemoPos, ListLeavesOutTheTicketsWaitingAside) {
  AddTickets({"A1", "A11", "B2", "NULL", "C3"});
  pos.Execute("update tickets set sincronizado = 1 where cfdi_codigo_unico = 'C3'");
  struct Row {
    const char* name;
    std::string waiting;
    std::vector<std::string> listed;
  };
  const Row rows[] = {
      {"none waiting", "|", {"A1", "A11", "B2", "FNULL"}},
      {"one waiting", "|A1|", {"A11", "B2", "FNULL"}},
      {"a code that begins another is not the other", "|A11|", {"A1", "B2", "FNULL"}},
      {"several waiting", "|B2|A1|A11|", {"FNULL"}},
      {"a marked ticket waiting changes nothing", "|C3|", {"A1", "A11", "B2", "FNULL"}},
      {"a code never written", "|ZZ|", {"A1", "A11", "B2", "FNULL"}},
      {"a ticket without a code waits under its folio", "|FNULL|", {"A1", "A11", "B2"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Listed(row.waiting), row.listed);
  }
}

// The batch holds ten: tickets waiting aside give their places to the ones behind them.
TEST_F(DemoPos, TicketsBehindTheWaitingOnesTakeTheirPlaces) {
  std::vector<std::string> codes;
  for (int i = 1; i <= 12; ++i) {
    codes.push_back("T" + std::to_string(i));
  }
  AddTickets(codes);
  EXPECT_EQ(Listed("|").size(), 10u);
  EXPECT_EQ(Listed("|").back(), "T10");

  std::vector<std::string> listed = Listed("|T1|T2|T3|");
  ASSERT_EQ(listed.size(), 9u);
  EXPECT_EQ(listed.front(), "T4");
  EXPECT_EQ(listed.back(), "T12");
}

TEST_F(DemoPos, ListTakesTwoThousandWaitingCodes) {
  std::vector<std::string> codes;
  for (int i = 1; i <= 2000; ++i) {
    codes.push_back("CODIGO-UNICO-" + std::to_string(i));
  }
  AddTickets({"CODIGO-UNICO-7", "CODIGO-UNICO-2001"});
  std::string waiting = "|";
  for (const std::string& code : codes) {
    waiting += code + "|";
  }
  EXPECT_EQ(Listed(waiting), std::vector<std::string>{"CODIGO-UNICO-2001"});
}

TEST_F(DemoPos, CountsEveryUnmarkedTicketWaitingOrNot) {
  AddTickets({"A1", "B2", "C3"});
  pos.Execute("update tickets set sincronizado = 1 where cfdi_codigo_unico = 'B2'");
  std::unique_ptr<Recordset> count =
      BaseDatos::OpenRecordset(Sync::DemoPos::PendingCountQuery(), {},
                               BaseDatos::CursorType::Static, BaseDatos::LockType::Optimistic);
  ASSERT_NE(count, nullptr);
  ASSERT_FALSE(count->Eof());
  EXPECT_EQ(count->Field(u"pendientes").ToText(), u"2");
}

} // namespace
