#pragma once

#include "base/Text.h"
#include "base/Variant.h"

#include <cstdint>
#include <vector>

namespace BaseDatos {

enum class CursorType { ForwardOnly = 0, Keyset = 1, Dynamic = 2, Static = 3 };
enum class LockType { ReadOnly = 1, Pessimistic = 2, Optimistic = 3, BatchOptimistic = 4 };

} // namespace BaseDatos

// The rows of one query, read in full when the query runs: a static snapshot, so the row
// count is known before the first row is looked at and nothing holds the connection busy
// while the caller walks the rows. Values come by column name, SQL NULL as the null
// Variant. No row is ever changed through it.
class Recordset {
public:
  using Row = std::vector<Variant>;

  Recordset(std::vector<Text> columnNames, std::vector<Row> rows, BaseDatos::CursorType cursor,
            BaseDatos::LockType lock);

  // The number of rows, known before the first row is read.
  int32_t RecordCount() const;

  // True once the walk has passed the last row (at once when there is none). Named Eof
  // because EOF is a macro of <cstdio>.
  bool Eof() const;

  // Moves to the next row. Moving past the end raises error 3021, as the platform's record
  // set does.
  void MoveNext();

  // The current row's value of the named column, matched without regard to case. An
  // unknown name raises error 3265; reading at the end of rows raises error 3021.
  const Variant& Field(TextView columnName) const;

  // The column names in result order.
  const std::vector<Text>& ColumnNames() const { return columnNames_; }

  BaseDatos::CursorType Cursor() const { return cursor_; }
  BaseDatos::LockType Lock() const { return lock_; }
  // The rows the record set asks the driver for at a time; recorded, since the whole
  // result is read at once anyway.
  int32_t CacheSize() const { return CacheRows; }

  static constexpr int32_t CacheRows = 250;

private:
  size_t FindColumn(TextView columnName) const;

  std::vector<Text> columnNames_;
  std::vector<Row> rows_;
  size_t position_ = 0;
  BaseDatos::CursorType cursor_;
  BaseDatos::LockType lock_;
};

namespace BaseDatos {
using ::Recordset;
} // namespace BaseDatos
