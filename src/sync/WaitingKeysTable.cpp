#include "sync/WaitingKeysTable.h"

namespace Sync::WaitingKeysTable {

namespace {

// Keys longer than this are cut by the list queries themselves (their clave_lista), so the
// table holds every key a query can give; 450 is what a SQL Server index key can hold.
constexpr const char16_t* KeyType = u"nvarchar(450)";

} // namespace

Text Name(SqlDialect dialect) {
  return dialect == SqlDialect::TSql ? u"#fenquil_espera" : u"fenquil_espera";
}

Text CreateStatement(SqlDialect dialect) {
  if (dialect == SqlDialect::SQLite) {
    // Without a rowid the key's index is the table: a look-up finds the wait's end with
    // the key instead of going on to a second b-tree for it.
    return u"create temp table if not exists fenquil_espera"
           u" (clave text not null primary key, hasta integer not null) without rowid";
  }
  return Text(u"if object_id('tempdb..#fenquil_espera') is null"
              u" create table #fenquil_espera (clave ") +
         KeyType + u" collate " + ExactCollation + u" not null primary key, hasta bigint not null)";
}

Text ListFilter(SqlDialect dialect, const Text& key) {
  // A look-up by the primary key per candidate row. On SQL Server the key expression has the
  // POS database's collation and the column its own binary one; naming the column's collation
  // settles which one compares, and, being the column's own, keeps the index usable.
  const Text column =
      dialect == SqlDialect::TSql ? Text(u"w.clave collate ") + ExactCollation : Text(u"w.clave");
  return u" and coalesce((select w.hasta from " + Name(dialect) + u" w where " + column + u" = (" +
         key + u")), -1) between cast(? as bigint) and cast(? as bigint)";
}

Text CountQuery(SqlDialect dialect) {
  return u"select count(*) as claves from " + Name(dialect);
}

Text ClearStatement(SqlDialect dialect) {
  return u"delete from " + Name(dialect);
}

Text InsertStatement(SqlDialect dialect, size_t keys) {
  // One select per row joined by "union all": SQL Server 2000 has no multi-row VALUES.
  Text text = u"insert into " + Name(dialect) + u" (clave, hasta)";
  for (size_t i = 0; i < keys; ++i) {
    text += i == 0 ? u" select ?, cast(? as bigint)" : u" union all select ?, cast(? as bigint)";
  }
  return text;
}

Text DeleteStatement(SqlDialect dialect, size_t keys) {
  Text text = u"delete from " + Name(dialect) + u" where clave in (";
  for (size_t i = 0; i < keys; ++i) {
    text += i == 0 ? u"?" : u", ?";
  }
  return text + u")";
}

} // namespace Sync::WaitingKeysTable
