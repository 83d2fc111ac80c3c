#pragma once

#include "base/Text.h"
#include "db/BaseDatos.h"

#include <memory>
#include <optional>
#include <vector>

namespace support {

// The database routines under the names the program calls them by, on a test's own
// connection, so that a test reads as the program's calls do.
class ConnectionRoutines {
protected:
  bool OpenDatabase(const Text& server, const Text& database, const Text& user,
                    const Text& password) {
    return connection_.OpenDatabase(server, database, user, password);
  }
  std::unique_ptr<Recordset> OpenRecordset(const Text& sql, const std::vector<Text>& parameters,
                                           BaseDatos::CursorType cursor, BaseDatos::LockType lock) {
    return connection_.OpenRecordset(sql, parameters, cursor, lock);
  }
  bool ExecuteStatement(const Text& sql, const std::vector<Text>& parameters) {
    return connection_.ExecuteStatement(sql, parameters);
  }
  std::optional<int64_t> ExecuteStatementCountingRows(const Text& sql,
                                                      const std::vector<Text>& parameters) {
    return connection_.ExecuteStatementCountingRows(sql, parameters);
  }
  BaseDatos::Connection* DbConnection() { return &connection_; }

  BaseDatos::Connection connection_;
};

} // namespace support
