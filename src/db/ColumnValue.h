#pragma once

#include "base/Variant.h"
#include "platform/odbc/OdbcStatement.h"

namespace BaseDatos {

// The Variant of a value read from a result column, of the kind the platform's record set
// gives for the column's SQL type: text for character columns, Integer for smallint, Long for
// int, Decimal for bigint, decimal and numeric, Single or Double for floats, Boolean for
// bit, Date for dates and times, Byte for tinyint, and the null value for SQL NULL. A value
// wider than its column's declared type (SQLite keeps any integer anywhere) takes the next
// wider kind instead of being cut.
Variant ColumnValue(const odbc::Cell& cell, odbc::ColumnKind kind);

// Days since 30 December 1899 with the time of day as the fraction; before that day the
// fraction still counts forward from midnight, as OLE dates do.
double OleDate(const odbc::Timestamp& timestamp);

} // namespace BaseDatos
