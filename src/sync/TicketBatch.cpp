#include "sync/TicketBatch.h"

#include "base/NumberReading.h"
#include "base/NumberText.h"
#include "base/Rounding.h"
#include "db/BaseDatos.h"
#include "db/Recordset.h"
#include "sync/WaitingTickets.h"

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <vector>

namespace Sync {

namespace {

bool Execute(BaseDatos::Connection& connection, const Text& statement,
             const std::vector<Text>& parameters = {}) {
  return connection.ExecuteStatement(statement, parameters);
}

// Runs `statementFor(n)` over the keys in groups of WaitingKeysTable::KeysPerStatement, with the
// markers each key takes from `parametersOf`.
template <typename StatementFor, typename ParametersOf>
bool InGroups(BaseDatos::Connection& connection, const std::vector<Text>& keys,
              StatementFor statementFor, ParametersOf parametersOf) {
  for (size_t first = 0; first < keys.size(); first += WaitingKeysTable::KeysPerStatement) {
    const size_t count = std::min(WaitingKeysTable::KeysPerStatement, keys.size() - first);
    std::vector<Text> parameters;
    for (size_t i = first; i < first + count; ++i) {
      parametersOf(keys[i], parameters);
    }
    if (!Execute(connection, statementFor(count), parameters)) {
      return false;
    }
  }
  return true;
}

bool Insert(BaseDatos::Connection& connection, SqlDialect dialect, const WaitingTickets& waiting,
            const std::vector<Text>& keys) {
  return InGroups(
      connection, keys,
      [dialect](size_t count) { return WaitingKeysTable::InsertStatement(dialect, count); },
      [&waiting](const Text& key, std::vector<Text>& parameters) {
        parameters.push_back(key);
        parameters.push_back(IntegerText(waiting.WaitEndStamp(key).value_or(0)));
      });
}

bool Delete(BaseDatos::Connection& connection, SqlDialect dialect, const std::vector<Text>& keys) {
  return InGroups(
      connection, keys,
      [dialect](size_t count) { return WaitingKeysTable::DeleteStatement(dialect, count); },
      [](const Text& key, std::vector<Text>& parameters) { parameters.push_back(key); });
}

// The table's row count; nothing when the query failed.
std::optional<size_t> RowCount(BaseDatos::Connection& connection, SqlDialect dialect) {
  std::unique_ptr<Recordset> count =
      connection.OpenRecordset(WaitingKeysTable::CountQuery(dialect), {},
                               BaseDatos::CursorType::Static, BaseDatos::LockType::Optimistic);
  if (!count || count->Eof()) {
    return std::nullopt;
  }
  return static_cast<size_t>(RoundToInt32(ReadNumber(count->Field(u"claves").ToText())));
}

// Writes the changed keys: each is deleted, and inserted again with its new end of wait when
// it still waits.
bool WriteChanges(BaseDatos::Connection& connection, SqlDialect dialect,
                  const WaitingTickets& waiting) {
  const std::vector<Text> changed(waiting.ChangedKeys().begin(), waiting.ChangedKeys().end());
  std::vector<Text> kept;
  std::copy_if(changed.begin(), changed.end(), std::back_inserter(kept),
               [&waiting](const Text& key) { return waiting.WaitEndStamp(key).has_value(); });
  return Delete(connection, dialect, changed) && Insert(connection, dialect, waiting, kept);
}

// Brings the session's table of waiting keys in line with the set: creates it when missing,
// rewrites the keys that changed since the last time, and refills it whole when its row count
// then disagrees with the set (the connection was opened anew and the table came back empty).
// False when a command failed; the changes are then kept for the next time.
bool BringTableUpToDate(BaseDatos::Connection& connection, SqlDialect dialect,
                        WaitingTickets& waiting) {
  if (!Execute(connection, WaitingKeysTable::CreateStatement(dialect)) ||
      !WriteChanges(connection, dialect, waiting)) {
    return false;
  }
  const std::optional<size_t> rows = RowCount(connection, dialect);
  if (!rows) {
    return false;
  }
  if (*rows != waiting.Size() && !(Execute(connection, WaitingKeysTable::ClearStatement(dialect)) &&
                                   Insert(connection, dialect, waiting, waiting.Keys()))) {
    return false;
  }
  waiting.ClearChanges();
  return true;
}

// Runs the list query with every pair of its markers bound to the given range of ends of
// wait.
std::unique_ptr<Recordset> ListWaitEndsBetween(BaseDatos::Connection& connection, const Text& query,
                                               int64_t from, int64_t to) {
  const auto markers = static_cast<size_t>(std::count(query.begin(), query.end(), u'?'));
  std::vector<Text> parameters;
  for (size_t i = 0; i < markers; ++i) {
    parameters.push_back(IntegerText(i % 2 == 0 ? from : to));
  }
  return connection.OpenRecordset(query, parameters, BaseDatos::CursorType::Static,
                                  BaseDatos::LockType::Optimistic);
}

// The rows chosen for the batch, each ticket once.
class Batch {
public:
  explicit Batch(size_t limit) : limit_(limit) {}

  bool Full() const { return rows_.size() >= limit_; }

  // Takes the rows of `listed` until the batch is full.
  void Take(Recordset& listed) {
    if (columns_.empty()) {
      columns_ = listed.ColumnNames();
    }
    for (; !listed.Eof() && !Full(); listed.MoveNext()) {
      const Variant& key = listed.Field(ListKeyColumn);
      // A key the table cannot hold cannot be left out either; such a row is not taken.
      if (key.IsNull() || !keys_.insert(key.ToText()).second) {
        continue;
      }
      Recordset::Row row;
      row.reserve(columns_.size());
      for (const Text& column : columns_) {
        row.push_back(listed.Field(column));
      }
      rows_.push_back(std::move(row));
    }
  }

  std::unique_ptr<Recordset> ToRecordset() {
    return std::make_unique<Recordset>(std::move(columns_), std::move(rows_),
                                       BaseDatos::CursorType::Static,
                                       BaseDatos::LockType::Optimistic);
  }

private:
  size_t limit_;
  std::vector<Text> columns_;
  std::vector<Recordset::Row> rows_;
  std::unordered_set<Text> keys_;
};

} // namespace

TicketList TicketListFor(Backend backend, int16_t ticketCount) {
  return {.query = TicketListQuery(backend, ticketCount),
          .dialect = DialectOf(backend),
          .rowLimit = ListRowLimit(backend, ticketCount)};
}

std::unique_ptr<Recordset> ListTicketBatch(BaseDatos::Connection& connection,
                                           const TicketList& list, WaitingTickets& waiting) {
  constexpr int64_t NotWaiting = -1;
  if (!BringTableUpToDate(connection, list.dialect, waiting)) {
    return nullptr;
  }
  std::unique_ptr<Recordset> fresh =
      ListWaitEndsBetween(connection, list.query, NotWaiting, NotWaiting);
  if (!fresh) {
    return nullptr;
  }
  Batch batch(static_cast<size_t>(std::max(list.rowLimit, 0)));
  batch.Take(*fresh);
  if (!batch.Full() && waiting.AnyDue()) {
    std::unique_ptr<Recordset> due =
        ListWaitEndsBetween(connection, list.query, 0, waiting.NowStamp());
    if (!due) {
      return nullptr;
    }
    batch.Take(*due);
  }
  return batch.ToRecordset();
}

} // namespace Sync
