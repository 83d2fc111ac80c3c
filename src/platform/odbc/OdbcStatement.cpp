/*
 * Runs SQL on one ODBC statement handle and turns its rows into Cells. Execute copies the
 * parameters into bindings_, gives the driver their addresses and then runs the text; NextResult
 * and Fetch step through results and rows. Columns derives a ColumnKind from each SQL type, and
 * Get uses that kind to choose the C type it asks for, with GetText reading whatever travels as
 * text. Apart from releasing and cancelling, driver calls go through Check, which raises on
 * failure, so the bool methods only have to tell SQL_NO_DATA from success.
 */
#include "platform/odbc/OdbcStatement.h"

#include "platform/odbc/OdbcCall.h"
#include "platform/odbc/OdbcConnection.h"

#include <algorithm>

namespace odbc {

using detail::Check;

namespace {

// Longer texts are sent as long wide text, the type the drivers expect beyond the
// largest ordinary wide character column (4000 characters on SQL Server).
constexpr size_t MaxShortTextParameter = 4000;

// Characters read per call when a text column is read in pieces.
constexpr size_t TextChunk = 2048;

// Date and time types are matched under both their ODBC 3 codes and the older ODBC 2 ones. A type
// without a case, such as a GUID or binary column, is read as text.
ColumnKind KindOf(SQLSMALLINT sqlType) {
  switch (sqlType) {
  case SQL_TINYINT:
    return ColumnKind::TinyInt;
  case SQL_SMALLINT:
    return ColumnKind::SmallInt;
  case SQL_INTEGER:
    return ColumnKind::Integer;
  case SQL_BIGINT:
    return ColumnKind::BigInt;
  case SQL_REAL:
    return ColumnKind::Real;
  case SQL_FLOAT:
  case SQL_DOUBLE:
    return ColumnKind::Double;
  case SQL_DECIMAL:
  case SQL_NUMERIC:
    return ColumnKind::Decimal;
  case SQL_BIT:
    return ColumnKind::Bit;
  case SQL_TYPE_DATE:
  case SQL_TYPE_TIMESTAMP:
  case SQL_DATE:
  case SQL_TIMESTAMP:
    return ColumnKind::Date;
  case SQL_TYPE_TIME:
  case SQL_TIME:
    return ColumnKind::Time;
  default:
    return ColumnKind::Text;
  }
}

} // namespace

// SQLBindParameter stores addresses, not values: the driver reads both vectors later, during
// execution. They are parallel, with entry i belonging to marker i + 1.
struct Statement::Bindings {
  std::vector<std::vector<SQLWCHAR>> values;
  std::vector<SQLLEN> lengths;
};

Statement::Statement(Connection& connection) {
  SQLHSTMT handle = SQL_NULL_HSTMT;
  Check(SQLAllocHandle(SQL_HANDLE_STMT, connection.Handle(), &handle), SQL_HANDLE_DBC,
        connection.Handle());
  handle_ = handle;
  bindings_ = std::make_unique<Bindings>();
}

Statement::~Statement() {
  // This runs before the members are destroyed, so the handle is gone before the buffers it may
  // still point to.
  Release();
}

void Statement::Release() noexcept {
  if (handle_ == nullptr) {
    return;
  }
  SQLFreeHandle(SQL_HANDLE_STMT, handle_);
  handle_ = nullptr;
}

void Statement::Cancel() noexcept {
  if (handle_ != nullptr) {
    SQLCancel(handle_);
  }
}

void Statement::SetQueryTimeout(uint32_t seconds) {
  Check(SQLSetStmtAttr(handle_, SQL_ATTR_QUERY_TIMEOUT,
                       reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(seconds)), 0),
        SQL_HANDLE_STMT, handle_);
}

bool Statement::Execute(const Text& sql, const std::vector<Text>& parameters) {
  bindings_->values.clear();
  // Lengths get their full size here and all values are converted before the first bind. Growing
  // either vector between binds could move an element whose address the driver already holds.
  bindings_->lengths.assign(parameters.size(), 0);
  for (const Text& parameter : parameters) {
    bindings_->values.push_back(detail::ToWide(parameter));
  }
  for (size_t i = 0; i < parameters.size(); ++i) {
    size_t length = parameters[i].size();
    // The length counts bytes without the terminator, while the buffer size passed below includes
    // it: "abc" gives 6 here and 8 there.
    bindings_->lengths[i] = static_cast<SQLLEN>(length * sizeof(SQLWCHAR));
    SQLSMALLINT sqlType = length > MaxShortTextParameter ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
    // A column size of 0 is refused by some drivers, so the empty text declares one character.
    SQLULEN columnSize = std::max<size_t>(length, 1);
    std::vector<SQLWCHAR>& value = bindings_->values[i];
    Check(SQLBindParameter(handle_, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_WCHAR,
                           sqlType, columnSize, 0, value.data(),
                           static_cast<SQLLEN>(value.size() * sizeof(SQLWCHAR)),
                           &bindings_->lengths[i]),
          SQL_HANDLE_STMT, handle_);
  }
  std::vector<SQLWCHAR> wide = detail::ToWide(sql);
  return Check(SQLExecDirectW(handle_, wide.data(), SQL_NTS), SQL_HANDLE_STMT, handle_) !=
         SQL_NO_DATA;
}

bool Statement::NextResult() {
  // SQL_NO_DATA passes through Check without raising, so running out of results is a plain false
  // and a failing later statement of a batch is an exception.
  return Check(SQLMoreResults(handle_), SQL_HANDLE_STMT, handle_) != SQL_NO_DATA;
}

int64_t Statement::RowCount() {
  SQLLEN count = -1;
  Check(SQLRowCount(handle_, &count), SQL_HANDLE_STMT, handle_);
  return static_cast<int64_t>(count);
}

std::vector<Column> Statement::Columns() {
  SQLSMALLINT count = 0;
  Check(SQLNumResultCols(handle_, &count), SQL_HANDLE_STMT, handle_);
  std::vector<Column> columns;
  // ODBC numbers columns from 1. A result without rows reports 0 columns, so the loop is skipped
  // and the list stays empty.
  for (SQLUSMALLINT index = 1; index <= count; ++index) {
    std::vector<SQLWCHAR> name(256);
    SQLSMALLINT nameLength = 0;
    SQLSMALLINT sqlType = 0;
    SQLULEN size = 0;
    SQLSMALLINT digits = 0;
    SQLSMALLINT nullable = 0;
    Check(SQLDescribeColW(handle_, index, name.data(), static_cast<SQLSMALLINT>(name.size()),
                          &nameLength, &sqlType, &size, &digits, &nullable),
          SQL_HANDLE_STMT, handle_);
    // The reported length leaves out the terminator, so 256 units hold a name of at most 255. A
    // name of 300 is cut on the first call, then read again whole into 301 units.
    if (nameLength >= static_cast<SQLSMALLINT>(name.size())) {
      name.resize(static_cast<size_t>(nameLength) + 1);
      Check(SQLDescribeColW(handle_, index, name.data(), static_cast<SQLSMALLINT>(name.size()),
                            &nameLength, &sqlType, &size, &digits, &nullable),
            SQL_HANDLE_STMT, handle_);
    }
    // Keeps the length between 0 and what the buffer holds before the terminator, whatever the
    // driver reported.
    size_t length =
        std::min(static_cast<size_t>(std::max<SQLSMALLINT>(nameLength, 0)), name.size() - 1);
    columns.push_back({detail::FromWide(name.data(), length), KindOf(sqlType)});
  }
  return columns;
}

bool Statement::Fetch() {
  return Check(SQLFetch(handle_), SQL_HANDLE_STMT, handle_) != SQL_NO_DATA;
}

// Repeated SQLGetData calls on one column each continue where the last one stopped. With 5000
// characters left, the indicator says 10000 bytes, then 5904, then 1808, against a buffer of 4098,
// so the pieces are 2048, 2048 and 904 characters.
Text Statement::GetText(uint16_t column, bool& isNull) {
  Text text;
  isNull = false;
  std::vector<SQLWCHAR> buffer(TextChunk + 1);
  const SQLLEN bufferBytes = static_cast<SQLLEN>(buffer.size() * sizeof(SQLWCHAR));
  for (;;) {
    SQLLEN indicator = 0;
    SQLRETURN result =
        Check(SQLGetData(handle_, column, SQL_C_WCHAR, buffer.data(), bufferBytes, &indicator),
              SQL_HANDLE_STMT, handle_);
    // The column was already read to its end, so the text gathered so far is complete.
    if (result == SQL_NO_DATA) {
      return text;
    }
    if (indicator == SQL_NULL_DATA) {
      isNull = true;
      return text;
    }
    // A piece that filled the buffer holds all but the terminator; a last piece says its
    // length in bytes.
    bool filled = indicator == SQL_NO_TOTAL || indicator >= bufferBytes;
    // Exactly 2048 characters report 4096 bytes, less than the buffer's 4098, and so count as a
    // last piece. When filled, the indicator is the total still to come or unknown, and cannot
    // serve as the piece's length.
    size_t count = filled ? TextChunk : static_cast<size_t>(indicator) / sizeof(SQLWCHAR);
    text += detail::FromWide(buffer.data(), count);
    if (result == SQL_SUCCESS || !filled) {
      return text;
    }
  }
}

Cell Statement::Get(uint16_t column, ColumnKind kind) {
  SQLLEN indicator = 0;
  switch (kind) {
  case ColumnKind::TinyInt:
  case ColumnKind::SmallInt:
  case ColumnKind::Integer:
  case ColumnKind::BigInt: {
    // The driver widens the smaller integer types to 64 bits, so one read serves all four kinds.
    SQLBIGINT value = 0;
    Check(SQLGetData(handle_, column, SQL_C_SBIGINT, &value, sizeof value, &indicator),
          SQL_HANDLE_STMT, handle_);
    // A NULL shows only in the indicator, not in the value. The empty braces build the Cell's
    // first alternative, monostate.
    if (indicator == SQL_NULL_DATA) {
      return {};
    }
    return static_cast<int64_t>(value);
  }
  case ColumnKind::Real:
  case ColumnKind::Double: {
    SQLDOUBLE value = 0;
    Check(SQLGetData(handle_, column, SQL_C_DOUBLE, &value, sizeof value, &indicator),
          SQL_HANDLE_STMT, handle_);
    if (indicator == SQL_NULL_DATA) {
      return {};
    }
    return static_cast<double>(value);
  }
  case ColumnKind::Bit: {
    SQLCHAR value = 0;
    Check(SQLGetData(handle_, column, SQL_C_BIT, &value, sizeof value, &indicator), SQL_HANDLE_STMT,
          handle_);
    if (indicator == SQL_NULL_DATA) {
      return {};
    }
    return value != 0;
  }
  case ColumnKind::Date: {
    // A column holding only a date converts too, with its time fields set to zero. The fraction is
    // in billionths of a second, which is what nanoseconds expects.
    SQL_TIMESTAMP_STRUCT value = {};
    Check(SQLGetData(handle_, column, SQL_C_TYPE_TIMESTAMP, &value, sizeof value, &indicator),
          SQL_HANDLE_STMT, handle_);
    if (indicator == SQL_NULL_DATA) {
      return {};
    }
    return Timestamp{value.year,   value.month,  value.day,     value.hour,
                     value.minute, value.second, value.fraction};
  }
  case ColumnKind::Time: {
    SQL_TIME_STRUCT value = {};
    Check(SQLGetData(handle_, column, SQL_C_TYPE_TIME, &value, sizeof value, &indicator),
          SQL_HANDLE_STMT, handle_);
    if (indicator == SQL_NULL_DATA) {
      return {};
    }
    // SQL_TIME_STRUCT carries no fraction, so the nanoseconds are zero.
    return Timestamp{1899, 12, 30, value.hour, value.minute, value.second, 0};
  }
  case ColumnKind::Text:
  case ColumnKind::Decimal:
    break;
  }
  bool isNull = false;
  Text text = GetText(column, isNull);
  if (isNull) {
    return {};
  }
  return text;
}

} // namespace odbc
