#include "platform/odbc/OdbcConnection.h"

#include "platform/odbc/OdbcCall.h"
#include "platform/odbc/OdbcEnvironment.h"

namespace odbc {

using detail::Check;

namespace {

SQLHDBC AllocateConnection(void* environment) {
  SQLHDBC handle = SQL_NULL_HDBC;
  Check(SQLAllocHandle(SQL_HANDLE_DBC, environment, &handle), SQL_HANDLE_ENV, environment);
  return handle;
}

// Disconnects and frees a handle; false when the driver manager keeps it.
bool DisconnectAndFree(void* handle) noexcept {
  SQLDisconnect(handle);
  return SQL_SUCCEEDED(SQLFreeHandle(SQL_HANDLE_DBC, handle));
}

} // namespace

Connection::Connection(Environment& environment)
    : environment_(environment.Handle()), handle_(AllocateConnection(environment.Handle())) {}

Connection::~Connection() {
  Release();
}

void Connection::Open(const Text& connectionString) {
  // A link that died while the handle still counts as connected must be let go first, or the
  // driver manager refuses the new connection as already in use.
  Close();
  if (handle_ == nullptr) {
    handle_ = AllocateConnection(environment_);
  }
  if (loginTimeout_ != 0) {
    // Set on the handle before every connect, since a stuck handle may have been replaced.
    // A driver without a login limit refuses the attribute; the connect then goes ahead on
    // the driver's own terms rather than not at all.
    SQLSetConnectAttr(handle_, SQL_ATTR_LOGIN_TIMEOUT,
                      reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(loginTimeout_)), 0);
  }
  std::vector<SQLWCHAR> wide = detail::ToWide(connectionString);
  SQLSMALLINT completedLength = 0;
  Check(SQLDriverConnectW(handle_, nullptr, wide.data(), SQL_NTS, nullptr, 0, &completedLength,
                          SQL_DRIVER_NOPROMPT),
        SQL_HANDLE_DBC, handle_);
  connected_ = true;
}

void Connection::Close() noexcept {
  if (!connected_) {
    return;
  }
  connected_ = false;
  if (SQL_SUCCEEDED(SQLDisconnect(handle_))) {
    return;
  }
  // The program works in autocommit mode, so a transaction that keeps the driver from
  // disconnecting was left open by accident; ending a connection rolls it back anyway.
  SQLEndTran(SQL_HANDLE_DBC, handle_, SQL_ROLLBACK);
  if (SQL_SUCCEEDED(SQLDisconnect(handle_))) {
    return;
  }
  ReplaceStuckHandle();
}

void Connection::ReplaceStuckHandle() noexcept {
  // The driver manager counts the handle as connected and would refuse to connect it again,
  // so the next Open gets a new handle; the old one is freed when the driver allows it.
  if (!SQL_SUCCEEDED(SQLFreeHandle(SQL_HANDLE_DBC, handle_))) {
    try {
      setAside_.push_back(handle_);
    } catch (...) {
      // No memory to remember it: the handle is lost, which costs memory but not the
      // connection, since the next Open still gets a fresh one.
    }
  }
  handle_ = nullptr;
  SQLHDBC fresh = SQL_NULL_HDBC;
  if (SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, environment_, &fresh))) {
    handle_ = fresh;
  }
}

uint32_t Connection::LoginTimeout() const {
  SQLUINTEGER seconds = 0;
  if (handle_ == nullptr ||
      !SQL_SUCCEEDED(SQLGetConnectAttr(handle_, SQL_ATTR_LOGIN_TIMEOUT, &seconds, 0, nullptr))) {
    return 0;
  }
  return static_cast<uint32_t>(seconds);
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
  for (void* handle : setAside_) {
    DisconnectAndFree(handle);
  }
  setAside_.clear();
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
