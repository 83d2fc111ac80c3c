/*
 * Runs a cycle's marks on a connection that a failed command closes, reopening it until an open
 * fails. From then on, or from the start when the cycle's first open failed, openFailed_ stops
 * further attempts for the object's life.
 */
#include "sync/CycleDatabase.h"

#include <optional>

namespace Sync {

bool CycleDatabase::OpenIfClosed(BaseDatos::Connection& connection) {
  if (connection.State() == BaseDatos::ObjectState::Open) {
    return true;
  }
  if (openFailed_) {
    return false;
  }
  openFailed_ = !connection.OpenDatabase(settings_.ServerDB, settings_.NameDB, settings_.UserDB,
                                         settings_.PwdDB);
  return !openFailed_;
}

CycleDatabase::MarkResult CycleDatabase::Mark(BaseDatos::Connection& connection,
                                              const Text& markStatement, const Text& code) {
  if (!OpenIfClosed(connection)) {
    return MarkResult::Failed;
  }
  std::optional<int64_t> changed = connection.ExecuteStatementCountingRows(markStatement, {code});
  // The failure closed the connection; it is opened again for one more try.
  if (!changed && OpenIfClosed(connection)) {
    changed = connection.ExecuteStatementCountingRows(markStatement, {code});
  }
  if (!changed) {
    return MarkResult::Failed;
  }
  // Only an exact 0 means no row changed; a count the driver cannot tell passes as Marked.
  return *changed == 0 ? MarkResult::NothingMarked : MarkResult::Marked;
}

} // namespace Sync
