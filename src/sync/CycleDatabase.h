#pragma once

#include "base/Text.h"
#include "db/BaseDatos.h"
#include "settings/Settings.h"

#include <cstdint>

namespace Sync {

// The database as one cycle uses it, in the jobs the cycle gives the database's worker. A
// failed command closes the connection, so that a broken link heals (BaseDatos); inside a
// cycle the connection is opened again before the next command, so that one ticket whose
// item query or mark fails for a reason of its own (a trigger, a constraint, a bad row) does
// not hold back the tickets after it. Once an open has failed, the cycle tries no other: when
// the database itself is gone, the remaining commands are not each made to wait for it.
class CycleDatabase {
public:
  enum class MarkResult {
    Marked,        // the mark changed rows, or the driver cannot tell
    NothingMarked, // the mark ran and changed no row
    Failed,        // the mark failed, also after a reopen; the driver's errors are logged
  };

  // opened: whether the cycle's first open left the connection open.
  CycleDatabase(const Settings& settings, bool opened)
      : settings_(settings), openFailed_(!opened) {}

  // Reopens the connection when it reads closed and no open has failed in this cycle;
  // returns whether it is open afterwards.
  bool OpenIfClosed(BaseDatos::Connection& connection);

  // Runs the mark statement with the code as its one parameter. A mark that fails is tried
  // once more on a reopened connection, since the failure may have been the link's and not
  // the ticket's; otherwise the ticket would be posted again and could come back refused as
  // a duplicate.
  MarkResult Mark(BaseDatos::Connection& connection, const Text& markStatement, const Text& code);

private:
  const Settings& settings_;
  bool openFailed_;
};

} // namespace Sync
