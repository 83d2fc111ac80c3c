#pragma once

#include "base/Text.h"

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

namespace odbc {

class Connection;

// How a result column is read, from the SQL type the driver reports for it.
enum class ColumnKind {
  Text,     // character types, and anything without a better reading (read as text)
  TinyInt,  // 8-bit unsigned
  SmallInt, // 16-bit
  Integer,  // 32-bit
  BigInt,   // 64-bit
  Real,     // 32-bit float
  Double,   // 64-bit float
  Decimal,  // exact numbers, read as their text so no digit is lost
  Bit,
  Date, // date or date and time
  Time, // time of day only
};

struct Column {
  Text name;
  ColumnKind kind = ColumnKind::Text;
};

struct Timestamp {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  uint32_t nanoseconds = 0;
};

// One value of the current row: nothing for SQL NULL; text for Text and Decimal columns;
// 64-bit integers for the integer kinds; double for Real and Double; bool for Bit; a time
// stamp for Date and Time (a time of day comes on 30 December 1899).
using Cell = std::variant<std::monostate, Text, int64_t, double, bool, Timestamp>;

// One statement handle on a connection: execute once, then walk its results.
class Statement {
public:
  // Raises an OdbcError when the handle cannot be allocated, for example on a connection that
  // is not open; the records then come from the connection.
  explicit Statement(Connection& connection);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  void SetQueryTimeout(uint32_t seconds);

  // Binds the parameters in order to the "?" markers as wide-character input values and runs
  // the text. The values are never part of the SQL text. False when the driver reports that
  // the statement produced no data at all (a searched update that matched no row), in which
  // case there is no result to walk.
  bool Execute(const Text& sql, const std::vector<Text>& parameters);

  // Moves to the next result of the statement; false when there is none.
  bool NextResult();

  // The rows the current result changed (an update, insert or delete), or -1 when the driver
  // cannot tell.
  int64_t RowCount();

  // The columns of the current result; none when it carries no rows (a row count only).
  std::vector<Column> Columns();

  // Moves to the next row of the current result; false past the last.
  bool Fetch();

  // The value of a column (1-based) of the current row, read as its kind says. Each column
  // is read once, in increasing order.
  Cell Get(uint16_t column, ColumnKind kind);

  // Asks the driver to stop the statement running on another thread, which then fails with
  // the driver's "operation canceled" record. The driver decides whether it can; nothing is
  // raised here either way.
  void Cancel() noexcept;

  // Frees the handle; safe to repeat.
  void Release() noexcept;

private:
  Text GetText(uint16_t column, bool& isNull);

  // The bound values and their lengths, which must stay in place until the statement has run.
  struct Bindings;

  void* handle_ = nullptr;
  std::unique_ptr<Bindings> bindings_;
};

} // namespace odbc
