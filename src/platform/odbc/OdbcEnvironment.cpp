/*
 * Owns one ODBC environment handle, allocated and switched to ODBC 3 in the constructor and freed
 * once by Release or the destructor.
 */
#include "platform/odbc/OdbcEnvironment.h"

#include "platform/odbc/OdbcCall.h"

namespace odbc {

using detail::Check;

Environment::Environment() {
  SQLHENV handle = SQL_NULL_HENV;
  Check(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &handle), SQL_HANDLE_ENV, handle);
  handle_ = handle;
  try {
    Check(
        SQLSetEnvAttr(handle, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
        SQL_HANDLE_ENV, handle);
  } catch (...) {
    // A constructor that throws gets no destructor call, so the handle is freed here.
    Release();
    throw;
  }
}

Environment::~Environment() {
  Release();
}

void Environment::Release() noexcept {
  if (handle_ == nullptr) {
    return;
  }
  SQLFreeHandle(SQL_HANDLE_ENV, handle_);
  handle_ = nullptr;
}

} // namespace odbc
