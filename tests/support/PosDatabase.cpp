/*
 * Builds a SQLite file, fills and queries it over ODBC, and runs a synchronisation cycle with the
 * demonstration texts. Statements go through Execute or Column, which open a connection, run the
 * SQL and close it again, so between calls the object holds nothing but the path. The exclusive
 * lock differs: it keeps its connection, and with it the open transaction, until released. The
 * cycle runs on the connection settings of the window it is given; just the texts, the time limits
 * and optionally the set of waiting tickets are exchanged.
 */
#include "support/PosDatabase.h"

#include "support/OdbcTestEnvironment.h"
#include "support/TestSystem.h"
#include "sync/DemoPos.h"
#include "sync/QuerySets.h"

// The Windows ODBC headers build on the Windows types without including them.
#ifdef _WIN32
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <stdexcept>

namespace {

// The fixture talks to the SQLite driver by its library path, so it works whatever the
// test has registered under the name "SQL Server".
std::string DriverLibrary() {
  return OdbcTestEnvironment::DriverLibrary(OdbcTestEnvironment::Driver::SQLite);
}

// Makes an SQL literal by doubling inner quotes: O'Brien becomes 'O''Brien'. The exact text NULL
// passes through bare as the SQL keyword, so it cannot be stored as a string this way.
std::string Quoted(const std::string& value) {
  if (value == "NULL") {
    return value;
  }
  std::string out = "'";
  for (char c : value) {
    out += c == '\'' ? std::string("''") : std::string(1, c);
  }
  return out + "'";
}

// Owns the three levels of ODBC handle: environment, connection, and one statement per Run. It is
// not copyable, because two owners would free the same handles.
class Session {
public:
  explicit Session(const std::string& path) {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
    // ODBC wants the version declared on the environment before a connection handle is allocated
    // from it.
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
    std::string connection =
        "DRIVER=" + DriverLibrary() + ";Database=" + support::DriverPath(path) + ";";
    // NOPROMPT makes an incomplete connection string fail instead of opening a dialog, which would
    // stall an unattended test.
    SQLRETURN rc = SQLDriverConnect(dbc_, nullptr, (SQLCHAR*)connection.c_str(), SQL_NTS, nullptr,
                                    0, nullptr, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
      throw std::runtime_error("cannot open the test POS database " + path);
    }
  }
  ~Session() {
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Runs sql (UTF-8, handed to the driver in UTF-16 so that any name can be stored); with a
  // result, returns the first column of each row as text.
  std::vector<std::string> Run(const std::string& sql) {
    SQLHSTMT statement = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &statement);
    std::u16string wide = FromUtf8(sql);
    // SQL_NTS makes the driver look for the terminating zero, which the u16string keeps after its
    // text; wide must live until the call returns.
    SQLRETURN rc = SQLExecDirectW(statement, reinterpret_cast<SQLWCHAR*>(wide.data()), SQL_NTS);
    // ODBC 3 reports SQL_NO_DATA for an update or delete that touched no row, which is not an
    // error here.
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
      SQLFreeHandle(SQL_HANDLE_STMT, statement);
      throw std::runtime_error("test POS database rejected: " + sql);
    }
    std::vector<std::string> values;
    SQLSMALLINT columns = 0;
    SQLNumResultCols(statement, &columns);
    // Statements without a result set, such as inserts, have 0 columns and must not be fetched
    // from, as that would be a sequence error.
    while (columns > 0 && SQL_SUCCEEDED(SQLFetch(statement))) {
      char buffer[256] = {};
      SQLLEN length = 0;
      SQLGetData(statement, 1, SQL_C_CHAR, buffer, sizeof buffer, &length);
      // A NULL column sets length to SQL_NULL_DATA, which is negative, so NULL and the empty text
      // both come back as "".
      values.push_back(length > 0 ? buffer : "");
    }
    SQLFreeHandle(SQL_HANDLE_STMT, statement);
    return values;
  }

private:
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
};

} // namespace

PosDatabase::PosDatabase(std::string path) : path_(std::move(path)) {
  // A file left by an earlier run would make the schema statements meet existing tables; a missing
  // file is fine, so the result is ignored.
  std::remove(path_.c_str());
  for (const Text& statement : Sync::DemoPos::Schema()) {
    Execute(ToUtf8(statement));
  }
  // SQLite accepts a new not-null column only with a non-null default. AddTicket does not name the
  // column, so its tickets start at 0.
  Execute("alter table tickets add column marcas integer not null default 0");
}

PosDatabase::ExclusiveLock::ExclusiveLock(const PosDatabase& database) {
  auto session = std::make_shared<Session>(database.Path());
  session->Run("begin exclusive");
  // Stored only once the transaction has begun, so Held() implies a lock was taken. The
  // shared_ptr<void> remembers how to delete a Session, which lets the header leave that type
  // undeclared.
  session_ = session;
}

// May be called repeatedly: the first call commits and closes the connection, later ones,
// including the destructor's, find session_ empty and return.
void PosDatabase::ExclusiveLock::Release() {
  if (!session_) {
    return;
  }
  static_cast<Session*>(session_.get())->Run("commit");
  session_.reset();
}

// The sale amount fills both the original and the final amount, with a discount of 0. Numbers are
// written by std::to_string with six decimals, so 0.16 becomes 0.160000.
void PosDatabase::AddTicket(const Ticket& t) {
  Execute("insert into tickets (folio, fecha_corte, fecha_venta, cierre, importe_original,"
          " descuento, importe_venta, impuesto, impuesto_porc, formapago, cfdi_codigo_unico,"
          " personas, mesa, mesero) values (" +
          Quoted(t.folio) + "," + Quoted(t.cutDate) + "," + Quoted(t.saleDate) + "," +
          Quoted(t.closedAt) + "," + std::to_string(t.saleAmount) + ",0," +
          std::to_string(t.saleAmount) + "," + std::to_string(t.tax) + "," +
          std::to_string(t.taxRate) + "," + Quoted(t.paymentForm) + "," + Quoted(t.code) + "," +
          std::to_string(t.guests) + "," + Quoted(t.table) + "," + Quoted(t.waiter) + ")");
}

// The amount is stored as given, not computed from quantity and price: a test that changes one of
// them sets the others to match, as the defaults do with 2 x 58 = 116.
void PosDatabase::AddItem(const Item& item) {
  Execute("insert into items (codigo, nombre_completo, cantidad, unitario_original,"
          " unitario_venta, importe_venta, iva_porc) values (" +
          Quoted(item.code) + "," + Quoted(item.name) + "," + std::to_string(item.quantity) + "," +
          std::to_string(item.unitPrice) + "," + std::to_string(item.unitPrice) + "," +
          std::to_string(item.amount) + "," + std::to_string(item.taxRate) + ")");
}

void PosDatabase::Execute(const std::string& sql) {
  // The temporary Session ends with this statement, so its connection is closed before the next
  // call or the program under test needs the file.
  Session(path_).Run(sql);
}

std::vector<std::string> PosDatabase::Column(const std::string& sql) {
  return Session(path_).Run(sql);
}

// First column of the first row; no row and a NULL value both give the empty text.
std::string PosDatabase::Scalar(const std::string& sql) {
  std::vector<std::string> values = Column(sql);
  return values.empty() ? std::string() : values.front();
}

// An unknown code yields no row and therefore false, the same answer as for an unmarked ticket.
// The code "NULL" also gives false, since SQL's = never matches NULL.
bool PosDatabase::IsMarked(const std::string& code) {
  return Scalar("select sincronizado from tickets where cfdi_codigo_unico = " + Quoted(code)) ==
         "1";
}

int PosDatabase::MarkedCount() {
  // count(*) returns a row even for an empty table, so std::stoi gets digits, at least "0".
  return std::stoi(Scalar("select count(*) from tickets where sincronizado = 1"));
}

Sync::TicketList PosDatabase::TicketList() {
  return Sync::TicketListFor(Sync::Backend::Demo, 10);
}

Text PosDatabase::ItemQuery() {
  return Sync::ItemQuery(Sync::Backend::Demo);
}

Text PosDatabase::MarkStatement() {
  return Sync::MarkStatement(Sync::Backend::Demo);
}

Text PosDatabase::PendingCountQuery() {
  return Sync::PendingCountQuery(Sync::Backend::Demo);
}

// A coroutine, so its frame keeps copies of window and markStatement but merely the pointers for
// waiting and listQuery: the objects behind those must outlive the task.
Task<Sync::SyncCycleResult> PosDatabase::RunCycle(Sync::SyncCycleEnvironment window,
                                                  Text markStatement,
                                                  std::chrono::milliseconds connectTimeLimit,
                                                  std::chrono::milliseconds replyTimeLimit,
                                                  Sync::WaitingTickets* waiting,
                                                  const Text* listQuery) {
  // An unsupported back-end leaves the window without texts; the cycle must see that.
  Sync::TicketList tickets = window.ticketList.query.empty() ? Sync::TicketList() : TicketList();
  // The override applies only when a list query survived the step above, so a test's own query
  // cannot hide an unsupported back-end.
  if (listQuery && !tickets.query.empty()) {
    tickets.query = *listQuery;
  }
  const Text items = ItemQuery();
  // Decided by the window's own count text, separately from the ticket list, so that a window
  // lacking just one of them is passed on as such.
  const Text count = window.pendingCountQuery.empty() ? Text() : PendingCountQuery();
  // Named rather than a temporary inside the co_await: GCC 12 destroys a temporary argument
  // of a coroutine called there twice.
  const Sync::SyncCycleEnvironment environment{.settings = window.settings,
                                               .serviceActive = window.serviceActive,
                                               .ticketList = tickets,
                                               .itemQuery = items,
                                               .markStatement = markStatement,
                                               .pendingCountQuery = count,
                                               .waitingTickets =
                                                   waiting ? *waiting : window.waitingTickets,
                                               .markedLastCycle = window.markedLastCycle,
                                               .database = window.database,
                                               .http = window.http,
                                               .reloadActivityBox = window.reloadActivityBox,
                                               .connectTimeLimit = connectTimeLimit,
                                               .replyTimeLimit = replyTimeLimit,
                                               .enterStep = window.enterStep};
  // Awaited here, so that the texts above live as long as the cycle that reads them.
  co_return co_await Sync::RunSyncCycle(environment);
}
