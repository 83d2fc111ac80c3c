#include "platform/odbc/OdbcConnection.h"

#include "platform/odbc/OdbcCall.h"
#include "platform/odbc/OdbcEnvironment.h"

namespace odbc {

using detail::Check;

Connection::Connection(Environment& environment) {
  SQLHDBC handle = SQL_NULL_HDBC;
  Check(SQLAllocHandle(SQL_HANDLE_DBC, environment.Handle(), &handle), SQL_HANDLE_ENV,
        environment.Handle());
  handle_ = handle;
}

Connection::~Connection() {
  Release();
}

void Connection::Open(const Text& connectionString) {
  // A link that died while the handle still counts as connected must be let go first, or the
  // driver manager refuses the new connection as already in use.
  if (connected_) {
    Close();
  }
  std::vector<SQLWCHAR> wide = detail::ToWide(connectionString);
  SQLSMALLINT completedLength = 0;
  Check(SQLDriverConnectW(handle_, nullptr, wide.data(), SQL_NTS, nullptr, 0, &completedLength,
                          SQL_DRIVER_NOPROMPT),
        SQL_HANDLE_DBC, handle_);
  connected_ = true;
}

void Connection::Close() {
  if (!connected_) {
    return;
  }
  Check(SQLDisconnect(handle_), SQL_HANDLE_DBC, handle_);
  connected_ = false;
}

bool Connection::IsOpen() const {
  if (!connected_) {
    return false;
  }
  SQLUINTEGER dead = SQL_CD_FALSE;
  SQLRETURN result = SQLGetConnectAttr(handle_, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr);
  if (result != SQL_SUCCESS && result != SQL_SUCCESS_WITH_INFO) {
    return true;
  }
  return dead != SQL_CD_TRUE;
}

void Connection::Release() noexcept {
  if (handle_ == nullptr) {
    return;
  }
  if (connected_) {
    SQLDisconnect(handle_);
    connected_ = false;
  }
  SQLFreeHandle(SQL_HANDLE_DBC, handle_);
  handle_ = nullptr;
}

} // namespace odbc
