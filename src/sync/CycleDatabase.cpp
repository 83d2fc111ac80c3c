#include "sync/CycleDatabase.h"

#include "db/BaseDatos.h"

#include <optional>

namespace Sync {

namespace {

std::optional<int64_t> RunMark(const Text& markStatement, const Text& code) {
  return BaseDatos::ExecuteStatementCountingRows(markStatement, {code});
}

} // namespace

bool CycleDatabase::Usable() {
  if (BaseDatos::CreateDbConnection().State() == BaseDatos::ObjectState::Open) {
    return true;
  }
  if (reopenFailed_) {
    return false;
  }
  BaseDatos::DbConnected = BaseDatos::OpenDatabase(settings_.ServerDB, settings_.NameDB,
                                                   settings_.UserDB, settings_.PwdDB);
  reopenFailed_ = !BaseDatos::DbConnected;
  return BaseDatos::DbConnected;
}

CycleDatabase::MarkResult CycleDatabase::Mark(const Text& markStatement, const Text& code) {
  if (!Usable()) {
    return MarkResult::Failed;
  }
  std::optional<int64_t> changed = RunMark(markStatement, code);
  // The failure closed the connection; Usable opens it again.
  if (!changed && Usable()) {
    changed = RunMark(markStatement, code);
  }
  if (!changed) {
    return MarkResult::Failed;
  }
  return *changed == 0 ? MarkResult::NothingMarked : MarkResult::Marked;
}

} // namespace Sync
