#include "sync/CycleDatabase.h"

#include "db/BaseDatos.h"

#include <optional>

namespace Sync {

namespace {

std::optional<int64_t> RunMark(const Text& markStatement, const Text& code) {
  return BaseDatos::ExecuteStatementCountingRows(markStatement, {code});
}

} // namespace

bool CycleDatabase::OpenIfClosed() {
  if (BaseDatos::CreateDbConnection().State() == BaseDatos::ObjectState::Open) {
    return true;
  }
  if (reopenFailed_) {
    return false;
  }
  BaseDatos::LastOpenSucceeded = BaseDatos::OpenDatabase(settings_.ServerDB, settings_.NameDB,
                                                         settings_.UserDB, settings_.PwdDB);
  reopenFailed_ = !BaseDatos::LastOpenSucceeded;
  return BaseDatos::LastOpenSucceeded;
}

CycleDatabase::MarkResult CycleDatabase::Mark(const Text& markStatement, const Text& code) {
  if (!OpenIfClosed()) {
    return MarkResult::Failed;
  }
  std::optional<int64_t> changed = RunMark(markStatement, code);
  // The failure closed the connection; it is opened again for one more try.
  if (!changed && OpenIfClosed()) {
    changed = RunMark(markStatement, code);
  }
  if (!changed) {
    return MarkResult::Failed;
  }
  return *changed == 0 ? MarkResult::NothingMarked : MarkResult::Marked;
}

} // namespace Sync
