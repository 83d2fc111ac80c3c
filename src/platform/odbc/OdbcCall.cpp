#include "platform/odbc/OdbcCall.h"

#include <algorithm>

namespace odbc::detail {

namespace {

// A driver that keeps posting records would otherwise hold the caller forever.
constexpr SQLSMALLINT MaxRecords = 100;

} // namespace

std::vector<DiagnosticRecord> Diagnostics(SQLSMALLINT handleType, SQLHANDLE handle) {
  std::vector<DiagnosticRecord> records;
  if (handle == SQL_NULL_HANDLE) {
    return records;
  }
  for (SQLSMALLINT index = 1; index <= MaxRecords; ++index) {
    SQLWCHAR state[6] = {};
    SQLINTEGER nativeError = 0;
    std::vector<SQLWCHAR> message(512);
    SQLSMALLINT length = 0;
    SQLRETURN result =
        SQLGetDiagRecW(handleType, handle, index, state, &nativeError, message.data(),
                       static_cast<SQLSMALLINT>(message.size()), &length);
    if (result == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(message.size())) {
      // The message did not fit: ask again with room for all of it.
      message.resize(static_cast<size_t>(length) + 1);
      result = SQLGetDiagRecW(handleType, handle, index, state, &nativeError, message.data(),
                              static_cast<SQLSMALLINT>(message.size()), &length);
    }
    if (result != SQL_SUCCESS && result != SQL_SUCCESS_WITH_INFO) {
      break;
    }
    size_t messageLength =
        std::min(static_cast<size_t>(std::max<SQLSMALLINT>(length, 0)), message.size() - 1);
    size_t stateLength = 0;
    while (stateLength < 5 && state[stateLength] != 0) {
      ++stateLength;
    }
    records.push_back(
        {nativeError, FromWide(message.data(), messageLength), FromWide(state, stateLength)});
  }
  return records;
}

SQLRETURN Check(SQLRETURN result, SQLSMALLINT handleType, SQLHANDLE handle) {
  if (result == SQL_SUCCESS || result == SQL_SUCCESS_WITH_INFO || result == SQL_NO_DATA) {
    return result;
  }
  // An invalid handle posts no record; SQL_ERROR, SQL_NEED_DATA and SQL_STILL_EXECUTING are
  // failures here, since nothing in this program supplies data at execution or runs calls
  // asynchronously.
  throw OdbcError(result == SQL_INVALID_HANDLE ? std::vector<DiagnosticRecord>{}
                                               : Diagnostics(handleType, handle));
}

std::vector<SQLWCHAR> ToWide(TextView text) {
  std::vector<SQLWCHAR> wide(text.begin(), text.end());
  wide.push_back(0);
  return wide;
}

Text FromWide(const SQLWCHAR* characters, size_t count) {
  Text text;
  text.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    text.push_back(static_cast<char16_t>(characters[i]));
  }
  return text;
}

} // namespace odbc::detail
