#pragma once

#include "base/Text.h"

#include <cstddef>

namespace Sync {

// The two SQL dialects the list queries are written in: SQL Server's, and SQLite's for the
// demonstration POS.
enum class SqlDialect { TSql, SQLite };

// The keys of the tickets waiting aside, held by the database session in a temporary table,
// so that a list query leaves them out with one indexed look-up per candidate row, however
// many wait: clave (the ticket's list key, its primary key) and hasta (when its wait ends,
// WaitingTickets::WaitEndStamp). A due ticket stays in the table; the list's second pass
// asks for those.
//
// Keys compare exactly, as the program's own set compares them: on SQL Server the column is
// binary-collated (a case-insensitive POS collation would make two tickets' keys one, and
// their second insert a duplicate), and the queries end every key with "|" so that trailing
// blanks, which SQL Server's "=" ignores, count.
//
// The texts need nothing newer than SQL Server 2000: no multi-row VALUES, no
// "create table if not exists", no nvarchar(max).
namespace WaitingKeysTable {

// The binary collation of the key column; a list query compares its key under it.
constexpr const char16_t* ExactCollation = u"Latin1_General_BIN";

// The table's name as a query names it.
Text Name(SqlDialect dialect);
// Creates the table when this session has none (a new or reopened connection).
Text CreateStatement(SqlDialect dialect);
// Its row count, in the column "claves".
Text CountQuery(SqlDialect dialect);
// Empties it.
Text ClearStatement(SqlDialect dialect);
// Inserts `keys` rows; each takes two markers, the key and its end of wait in decimal.
Text InsertStatement(SqlDialect dialect, size_t keys);
// Deletes the rows of `keys` keys, one marker each.
Text DeleteStatement(SqlDialect dialect, size_t keys);

// The condition a list query appends to its where clause for the key expression `key`: the
// key's end of wait in the table, -1 when it is not there, must lie between the query's next
// two markers. -1 and -1 keep the new tickets, 0 and now the due retries.
Text ListFilter(SqlDialect dialect, const Text& key);

// How many keys one insert or delete carries: few round trips after a reopen, and far below
// every server's limits on markers and on the terms of one select.
constexpr size_t KeysPerStatement = 100;

} // namespace WaitingKeysTable

} // namespace Sync
