#include "db/BaseDatos.h"

#include "base/RuntimeError.h"
#include "db/ColumnValue.h"
#include "db/ConnectionString.h"
#include "log/Log.h"
#include "platform/odbc/OdbcConnection.h"
#include "platform/odbc/OdbcEnvironment.h"
#include "platform/odbc/OdbcError.h"
#include "platform/odbc/OdbcStatement.h"

#include <mutex>
#include <utility>

namespace BaseDatos {

namespace {

// What the platform reports when the database access components cannot be created at all.
constexpr int32_t CannotCreateObject = 429;
constexpr char16_t CannotCreateObjectText[] = u"ActiveX component can't create object";

void LogErrors(const odbc::OdbcError& error) {
  std::vector<Log::DatabaseError> errors;
  errors.reserve(error.Records().size());
  for (const odbc::DiagnosticRecord& record : error.Records()) {
    errors.push_back({record.nativeError, record.message, record.sqlState});
  }
  Log::LogDatabaseErrors(errors);
}

} // namespace

class Connection::Impl {
public:
  Impl() : connection(environment) {}

  // Declared first so that it is released last, after the connection allocated on it.
  odbc::Environment environment;
  odbc::Connection connection;
  // The platform's default until OpenDatabase sets the program's own.
  uint32_t commandTimeout = 30;
  Text connectionString;

  // The statement running now, for CancelRunningCommand on another thread.
  std::mutex runningMutex;
  odbc::Statement* runningStatement = nullptr;
};

namespace {

// A statement on the connection with the command timeout set, which can be cancelled while
// it lives; raises an OdbcError on a connection that is not open, with the driver manager's
// record saying so.
class CancellableStatement {
public:
  explicit CancellableStatement(Connection& connection)
      : impl_(connection.Internals()), statement_(impl_.connection) {
    statement_.SetQueryTimeout(connection.CommandTimeout());
    const std::lock_guard<std::mutex> lock(impl_.runningMutex);
    impl_.runningStatement = &statement_;
  }
  ~CancellableStatement() {
    const std::lock_guard<std::mutex> lock(impl_.runningMutex);
    impl_.runningStatement = nullptr;
  }
  CancellableStatement(const CancellableStatement&) = delete;
  CancellableStatement& operator=(const CancellableStatement&) = delete;

  odbc::Statement* operator->() { return &statement_; }
  odbc::Statement& operator*() { return statement_; }

private:
  Connection::Impl& impl_;
  odbc::Statement statement_;
};

// The columns of the first result that has any. A batch may first report the row counts of
// statements that return no rows; the record set holds the first rows the text returns.
std::vector<odbc::Column> FirstResultColumns(odbc::Statement& statement) {
  std::vector<odbc::Column> columns = statement.Columns();
  while (columns.empty() && statement.NextResult()) {
    columns = statement.Columns();
  }
  return columns;
}

std::unique_ptr<Connection::Impl> NewConnection() {
  try {
    return std::make_unique<Connection::Impl>();
  } catch (const odbc::OdbcError&) {
    throw RuntimeError(CannotCreateObject, u"BaseDatos", CannotCreateObjectText);
  }
}

} // namespace

Connection::Connection() : impl_(NewConnection()) {}

Connection::~Connection() = default;

ObjectState Connection::State() const {
  return impl_->connection.IsOpen() ? ObjectState::Open : ObjectState::Closed;
}

void Connection::Close() {
  impl_->connection.Close();
}

const Text& Connection::ConnectionString() const {
  return impl_->connectionString;
}

uint32_t Connection::CommandTimeout() const {
  return impl_->commandTimeout;
}

void Connection::SetCommandTimeout(uint32_t seconds) {
  impl_->commandTimeout = seconds;
}

uint32_t Connection::LoginTimeout() const {
  return impl_->connection.LoginTimeout();
}

bool Connection::OpenDatabase(const Text& server, const Text& database, const Text& user,
                              const Text& password) {
  SetCommandTimeout(CommandTimeoutSeconds);
  try {
    odbc::Connection& driver = impl_->connection;
    // The kept string never holds the credentials; they travel only in the driver's copy.
    impl_->connectionString = ConnectionStringFor(server, database);
    driver.Close();
    driver.SetLoginTimeout(LoginTimeoutSeconds);
    driver.Open(DriverConnectionString(server, database, user, password));
    lastOpenSucceeded_ = true;
  } catch (const odbc::OdbcError& error) {
    LogErrors(error);
    lastOpenSucceeded_ = false;
  }
  return lastOpenSucceeded_;
}

// A failed command may have left the connection unusable while the driver still reports it
// alive (a server that went away, a database file that broke). Telling that apart from a
// merely rejected command is the driver's secret, so any failure closes the connection and
// the caller opens it afresh before its next command (the sync cycle does, and retries a
// failed mark once on the reopened connection); the cost is one reconnect after a rejected
// command.
std::unique_ptr<Recordset> Connection::OpenRecordset(const Text& sql,
                                                     const std::vector<Text>& parameters,
                                                     CursorType cursor, LockType lock) {
  try {
    CancellableStatement statement(*this);
    std::vector<odbc::Column> columns;
    if (statement->Execute(sql, parameters)) {
      columns = FirstResultColumns(*statement);
    }
    std::vector<Text> names;
    names.reserve(columns.size());
    for (const odbc::Column& column : columns) {
      names.push_back(column.name);
    }
    std::vector<Recordset::Row> rows;
    while (!columns.empty() && statement->Fetch()) {
      Recordset::Row row;
      row.reserve(columns.size());
      for (size_t i = 0; i < columns.size(); ++i) {
        row.push_back(ColumnValue(statement->Get(static_cast<uint16_t>(i + 1), columns[i].kind),
                                  columns[i].kind));
      }
      rows.push_back(std::move(row));
    }
    return std::make_unique<Recordset>(std::move(names), std::move(rows), cursor, lock);
  } catch (const odbc::OdbcError& error) {
    LogErrors(error);
    Close();
    return nullptr;
  }
}

bool Connection::ExecuteStatement(const Text& sql, const std::vector<Text>& parameters) {
  return ExecuteStatementCountingRows(sql, parameters).has_value();
}

std::optional<int64_t>
Connection::ExecuteStatementCountingRows(const Text& sql, const std::vector<Text>& parameters) {
  try {
    CancellableStatement statement(*this);
    if (!statement->Execute(sql, parameters)) {
      return 0; // the driver says it changed nothing
    }
    // Whatever results the statement produces are released unread, but walked to the end so
    // that an error raised by a later part of it (a trigger) is seen. A trigger's own
    // statements report their counts while the statement runs, before the statement's own
    // count, which therefore comes last: a trigger that writes a row of its own must not make
    // a statement that matched nothing read as done.
    int64_t changed = 0;
    do {
      changed = statement->RowCount();
    } while (statement->NextResult());
    return changed;
  } catch (const odbc::OdbcError& error) {
    LogErrors(error);
    Close();
    return std::nullopt;
  }
}

bool Connection::CancelRunningCommand() {
  const std::lock_guard<std::mutex> lock(impl_->runningMutex);
  if (impl_->runningStatement == nullptr) {
    return false;
  }
  impl_->runningStatement->Cancel();
  return true;
}

} // namespace BaseDatos
