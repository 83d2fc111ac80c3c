// The database routines on the real driver manager, with the driver name "SQL Server" mapped
// to the SQLite3 ODBC driver: database= names a SQLite file.

#include "db/BaseDatos.h"
#include "platform/odbc/OdbcConnection.h"
#include "platform/odbc/OdbcEnvironment.h"
#include "platform/odbc/OdbcStatement.h"

#include "support/ConnectionRoutines.h"
#include "support/LogLines.h"
#include "support/OdbcTestEnvironment.h"
#include "support/TempAppFolder.h"
#include "support/TestSystem.h"

#include <gtest/gtest.h>

// The Windows ODBC headers build on the Windows types without including them.
#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

#include <filesystem>
#include <functional>
#include <optional>

namespace {

using namespace BaseDatos;

class BaseDatosSqlite : public ::testing::Test, protected support::ConnectionRoutines {
protected:
  static void SetUpTestSuite() {
    OdbcTestEnvironment::UseSqlServerDriver(OdbcTestEnvironment::Driver::SQLite);
  }

  void SetUp() override {
    ASSERT_TRUE(OpenDatabase(u"(local)", DatabaseFile("pos.db"), u"sa", u"clave"));
    ASSERT_TRUE(ExecuteStatement(
        u"CREATE TABLE tickets (folio TEXT, codigo TEXT, mesero TEXT, sincronizado INTEGER)", {}));
  }

  // As the driver opens it (a Linux path under Wine, whose drivers are the host's).
  Text DatabaseFile(const std::string& name) const {
    return FromUtf8(support::DriverPath(data_.Path() / name));
  }

  std::unique_ptr<Recordset> Query(const Text& sql, const std::vector<Text>& parameters = {}) {
    return OpenRecordset(sql, parameters, CursorType::Static, LockType::Optimistic);
  }

  TempAppFolder data_;
  LogLines log_;
};

TEST_F(BaseDatosSqlite, OpensTheDatabaseNamedInTheConnectionString) {
  ASSERT_NE(DbConnection(), nullptr);
  EXPECT_EQ(DbConnection()->State(), ObjectState::Open);
  EXPECT_EQ(DbConnection()->ConnectionString(),
            u"server=(local);driver={SQL Server};database=" + DatabaseFile("pos.db"));
  EXPECT_EQ(DbConnection()->CommandTimeout(), 100000u);
  EXPECT_TRUE(data_.Exists("pos.db"));
  EXPECT_TRUE(log_.Messages().empty());
}

TEST_F(BaseDatosSqlite, ReopenClosesAndOpensWithTheNewValues) {
  ASSERT_TRUE(ExecuteStatement(u"INSERT INTO tickets (folio) VALUES ('A1')", {}));
  ASSERT_TRUE(OpenDatabase(u"(local)", DatabaseFile("otra.db"), u"", u""));
  EXPECT_EQ(DbConnection()->State(), ObjectState::Open);
  EXPECT_TRUE(data_.Exists("otra.db"));
  // The table lives in the first file only.
  EXPECT_EQ(Query(u"SELECT folio FROM tickets"), nullptr);

  ASSERT_TRUE(OpenDatabase(u"(local)", DatabaseFile("pos.db"), u"", u""));
  auto rows = Query(u"SELECT folio FROM tickets");
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(rows->RecordCount(), 1);
}

TEST_F(BaseDatosSqlite, ParametersMatchTheirTextLiterally) {
  const Text longText(5000, u'x');
  struct Row {
    const char* name;
    Text stored;
  };
  const Row rows[] = {
      {"single quote", u"O'Brien"},
      {"injection attempt", u"x' or '1'='1"},
      {"statement attempt", u"x'); DELETE FROM tickets; --"},
      {"empty", u""},
      {"letters beyond ASCII", u"Peña €5 café"},
      {"longer than a short text parameter and a read chunk", longText},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(ExecuteStatement(u"INSERT INTO tickets (folio, codigo) VALUES (?, ?)",
                                 {FromUtf8(row.name), row.stored}));
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto found = Query(u"SELECT folio, codigo FROM tickets WHERE codigo = ?", {row.stored});
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(found->RecordCount(), 1);
    EXPECT_EQ(found->Field(u"folio").ToText(), FromUtf8(row.name));
    EXPECT_EQ(found->Field(u"codigo").ToText(), row.stored);
  }
  // The attempts matched nothing beyond their own rows, and deleted nothing.
  auto all = Query(u"SELECT folio FROM tickets");
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(all->RecordCount(), static_cast<int32_t>(std::size(rows)));
  auto attempt = Query(u"SELECT folio FROM tickets WHERE codigo = ?", {u"' or '1'='1"});
  ASSERT_NE(attempt, nullptr);
  EXPECT_EQ(attempt->RecordCount(), 0);
}

TEST_F(BaseDatosSqlite, TellsNullFromTheEmptyText) {
  ASSERT_TRUE(ExecuteStatement(u"INSERT INTO tickets (folio, codigo) VALUES ('nulo', NULL)", {}));
  ASSERT_TRUE(ExecuteStatement(u"INSERT INTO tickets (folio, codigo) VALUES ('vacio', '')", {}));
  auto rows = Query(u"SELECT folio, codigo FROM tickets ORDER BY folio");
  ASSERT_NE(rows, nullptr);
  ASSERT_EQ(rows->RecordCount(), 2);
  EXPECT_EQ(rows->Field(u"folio").ToText(), u"nulo");
  EXPECT_TRUE(rows->Field(u"codigo").IsNull());
  rows->MoveNext();
  EXPECT_EQ(rows->Field(u"folio").ToText(), u"vacio");
  EXPECT_TRUE(rows->Field(u"codigo").IsText());
  EXPECT_EQ(rows->Field(u"codigo").ToText(), u"");
}

TEST_F(BaseDatosSqlite, ReadsEveryRowInQueryOrderWithTheCountFirst) {
  for (int i = 0; i < 600; ++i) {
    ASSERT_TRUE(ExecuteStatement(u"INSERT INTO tickets (folio, sincronizado) VALUES (?, 0)",
                                 {FromAscii(std::to_string(1000 + i))}));
  }
  auto rows = OpenRecordset(u"SELECT folio FROM tickets ORDER BY folio DESC", {},
                            CursorType::Static, LockType::Optimistic);
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(rows->RecordCount(), 600);
  EXPECT_EQ(rows->CacheSize(), 250);
  EXPECT_EQ(rows->Cursor(), CursorType::Static);
  EXPECT_EQ(rows->Lock(), LockType::Optimistic);
  int expected = 1599;
  for (; !rows->Eof(); rows->MoveNext()) {
    ASSERT_EQ(rows->Field(u"FOLIO").ToText(), FromAscii(std::to_string(expected)));
    --expected;
  }
  EXPECT_EQ(expected, 999);
}

TEST_F(BaseDatosSqlite, AnUpdateMatchingNoRowSucceeds) {
  EXPECT_TRUE(ExecuteStatement(u"UPDATE tickets SET sincronizado = 1 WHERE codigo = ?", {u"X"}));
  EXPECT_TRUE(log_.Messages().empty());
}

// The sync cycle tells a mark that found its ticket from one that found nothing; the plain
// ExecuteStatement still answers only whether the statement ran.
TEST_F(BaseDatosSqlite, CountsTheRowsAStatementChanged) {
  ASSERT_TRUE(ExecuteStatement(
      u"INSERT INTO tickets (folio, codigo) VALUES ('1', 'A'), ('2', 'A'), ('3', 'B')", {}));
  // A POS that keeps a journal of its marks: the trigger's rows are not the mark's.
  ASSERT_TRUE(ExecuteStatement(u"CREATE TABLE bitacora (codigo TEXT)", {}));
  ASSERT_TRUE(ExecuteStatement(u"CREATE TRIGGER anota AFTER UPDATE ON tickets BEGIN"
                               u" INSERT INTO bitacora VALUES (new.codigo), (new.codigo); END",
                               {}));
  struct Row {
    const char* name;
    Text sql;
    Text code;
    std::optional<int64_t> changed;
  };
  const Row rows[] = {
      {"no row matches", u"UPDATE tickets SET sincronizado = 1 WHERE codigo = ?", u"X", 0},
      {"one row", u"UPDATE tickets SET sincronizado = 1 WHERE codigo = ?", u"B", 1},
      {"two rows", u"UPDATE tickets SET sincronizado = 1 WHERE codigo = ?", u"A", 2},
      {"a row already marked counts", u"UPDATE tickets SET sincronizado = 1 WHERE codigo = ?", u"B",
       1},
      {"a trigger's rows are left out", u"UPDATE tickets SET folio = folio WHERE codigo = ?", u"B",
       1},
      {"rejected", u"UPDATE sin_tabla SET x = 1 WHERE codigo = ?", u"A", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(OpenDatabase(u"(local)", DatabaseFile("pos.db"), u"", u""));
    EXPECT_EQ(ExecuteStatementCountingRows(row.sql, {row.code}), row.changed);
    ASSERT_TRUE(OpenDatabase(u"(local)", DatabaseFile("pos.db"), u"", u""));
    EXPECT_EQ(ExecuteStatement(row.sql, {row.code}), row.changed.has_value());
  }
}

TEST_F(BaseDatosSqlite, ARejectedCommandLogsEachDiagnosticRecordAndClosesTheConnection) {
  struct Row {
    const char* name;
    std::function<bool()> run;
    Text logged;
  };
  const Row rows[] = {
      {"query", [this] { return Query(u"SELEC folio FROM tickets") != nullptr; },
       u"1[SQLite]near \"SELEC\": syntax error (1)HY000"},
      {"statement", [this] { return ExecuteStatement(u"UPDATE sin_tabla SET x = 1", {}); },
       u"1[SQLite]no such table: sin_tabla (1)HY000"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(OpenDatabase(u"(local)", DatabaseFile("pos.db"), u"", u""));
    const size_t before = log_.Messages().size();
    EXPECT_FALSE(row.run());
    const std::vector<Text> lines = log_.Messages();
    EXPECT_EQ(std::vector<Text>(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()),
              std::vector<Text>{row.logged});
    // The driver cannot say whether the connection survived the failure, so it is closed for
    // the next tick to open afresh.
    EXPECT_EQ(DbConnection()->State(), ObjectState::Closed);
  }
}

TEST_F(BaseDatosSqlite, AConnectionToADatabaseFileThatBrokeIsClosedAndReopensOnTheRestoredFile) {
  ASSERT_TRUE(ExecuteStatement(u"INSERT INTO tickets (folio) VALUES ('A1')", {}));
  const std::string backup = data_.ReadBytes("pos.db");
  ASSERT_FALSE(backup.empty());

  // The file is overwritten in place while the connection holds it open.
  data_.WriteBytes("pos.db", std::string(backup.size(), '\x5A'));
  EXPECT_FALSE(ExecuteStatement(u"UPDATE tickets SET sincronizado = 1", {}));
  EXPECT_FALSE(log_.Messages().empty());
  EXPECT_EQ(DbConnection()->State(), ObjectState::Closed);
  EXPECT_EQ(Query(u"SELECT folio FROM tickets"), nullptr);

  // The restore puts a new file in its place: only a new connection sees it.
  data_.WriteBytes("restored.db", backup);
  std::filesystem::rename(data_.Path() / "restored.db", data_.Path() / "pos.db");
  ASSERT_TRUE(OpenDatabase(u"(local)", DatabaseFile("pos.db"), u"", u""));
  EXPECT_TRUE(ExecuteStatement(u"UPDATE tickets SET sincronizado = 1", {}));
  auto rows = Query(u"SELECT folio FROM tickets WHERE sincronizado = 1");
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(rows->RecordCount(), 1);
}

TEST_F(BaseDatosSqlite, ClosingEndsClosedEvenWhenTheDriverRefusesToDisconnect) {
  odbc::Environment environment;
  odbc::Connection connection(environment);
  const Text connectionString = u"driver={SQL Server};database=" + DatabaseFile("pos.db");
  connection.Open(connectionString);
  // A transaction left open makes the driver refuse to disconnect.
  void* handle = connection.Handle();
  ASSERT_TRUE(SQL_SUCCEEDED(SQLSetConnectAttr(
      handle, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0)));
  odbc::Statement(connection).Execute(u"INSERT INTO tickets (folio) VALUES ('abierta')", {});
  ASSERT_FALSE(SQL_SUCCEEDED(SQLDisconnect(handle)));

  connection.Close();
  EXPECT_FALSE(connection.IsOpen());
  connection.Open(connectionString);
  EXPECT_TRUE(connection.IsOpen());
  auto rows = Query(u"SELECT folio FROM tickets");
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(rows->RecordCount(), 0) << "the transaction left open was rolled back";
}

TEST_F(BaseDatosSqlite, GivesColumnsTheKindsOfTheirTypes) {
  ASSERT_TRUE(ExecuteStatement(u"CREATE TABLE tipos (t TEXT, v VARCHAR(10), s SMALLINT, "
                               u"i INTEGER, b BIGINT, r REAL, d DOUBLE, n NUMERIC(10,2), "
                               u"f DATE, h DATETIME)",
                               {}));
  ASSERT_TRUE(ExecuteStatement(u"INSERT INTO tipos VALUES ('a', 'b', 7, 70000, 9000000000, "
                               u"0.5, 116.25, 12.5, '2023-01-10', '2023-01-10 12:00:00')",
                               {}));
  auto rows = Query(u"SELECT * FROM tipos");
  ASSERT_NE(rows, nullptr);
  struct Row {
    const char16_t* column;
    VariantKind kind;
    const char16_t* text;
  };
  const Row columns[] = {
      {u"t", VariantKind::String, u"a"},
      {u"v", VariantKind::String, u"b"},
      {u"s", VariantKind::Integer, u"7"},
      {u"i", VariantKind::Long, u"70000"},
      {u"b", VariantKind::Decimal, u"9000000000"},
      // The SQLite driver reports REAL and NUMERIC columns as double precision.
      {u"r", VariantKind::Double, u"0.5"},
      {u"d", VariantKind::Double, u"116.25"},
      {u"n", VariantKind::Double, u"12.5"},
      {u"f", VariantKind::Date, u"10/01/2023"},
      {u"h", VariantKind::Date, u"10/01/2023 12:00:00"},
  };
  for (const Row& column : columns) {
    SCOPED_TRACE(ToUtf8(column.column));
    const Variant& value = rows->Field(column.column);
    EXPECT_EQ(value.Kind(), column.kind);
    EXPECT_EQ(value.ToText(), column.text);
  }
}

TEST_F(BaseDatosSqlite, AFailedOpenLogsAndLeavesTheConnectionClosed) {
  // The SQLite driver cannot create a file in a folder that does not exist.
  EXPECT_FALSE(OpenDatabase(u"(local)", DatabaseFile("no/existe/pos.db"), u"sa", u"Secreta9"));
  EXPECT_EQ(DbConnection()->State(), ObjectState::Closed);
  const std::vector<Text> lines = log_.Messages();
  EXPECT_FALSE(lines.empty());
  for (const Text& line : lines) {
    EXPECT_EQ(line.find(u"Secreta9"), Text::npos) << ToUtf8(line);
  }
  EXPECT_EQ(DbConnection()->ConnectionString().find(u"Secreta9"), Text::npos);
  // Queries then fail without reopening.
  EXPECT_EQ(Query(u"SELECT 1"), nullptr);
  EXPECT_EQ(DbConnection()->State(), ObjectState::Closed);
}

} // namespace
