#pragma once

// Private to the ODBC wrapper: the one checking point every ODBC call goes through, and the
// conversions between the system's text and the driver manager's wide characters.

#include "base/Text.h"
#include "platform/odbc/OdbcError.h"

#ifdef _WIN32
// The build may define these already; defining them again would be a redefinition.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>

#include <vector>

namespace odbc::detail {

// Both unixODBC (without SQL_WCHART_CONVERT) and Windows use 16-bit wide characters, the
// code units of Text.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t));

// The diagnostic records posted on a handle by its most recent call, in record order.
std::vector<DiagnosticRecord> Diagnostics(SQLSMALLINT handleType, SQLHANDLE handle);

// Returns the result of a call that succeeded (with or without information) or found no
// data; any other result raises an OdbcError carrying the handle's diagnostic records.
SQLRETURN Check(SQLRETURN result, SQLSMALLINT handleType, SQLHANDLE handle);

// A null-terminated wide copy of a text for an input argument.
std::vector<SQLWCHAR> ToWide(TextView text);

Text FromWide(const SQLWCHAR* characters, size_t count);

} // namespace odbc::detail
