#pragma once

#include "base/Text.h"
#include "settings/Settings.h"

#include <cstdint>

namespace Sync {

// The database as one cycle uses it. A failed command closes the connection, so that a broken
// link heals (BaseDatos); inside a cycle the connection is opened again before the next
// command, so that one ticket whose item query or mark fails for a reason of its own (a
// trigger, a constraint, a bad row) does not hold back the tickets after it. Once a reopen has
// failed, the cycle tries no other: when the database itself is gone, the remaining commands
// are not each made to wait for it.
class CycleDatabase {
public:
  enum class MarkResult {
    Marked,        // the mark changed rows, or the driver cannot tell
    NothingMarked, // the mark ran and changed no row
    Failed,        // the mark failed, also after a reopen; the driver's errors are logged
  };

  explicit CycleDatabase(const Settings& settings) : settings_(settings) {}

  // Reopens the connection when it reads closed and no reopen has failed in this cycle;
  // returns whether it is open afterwards.
  bool OpenIfClosed();

  // Runs the mark statement with the code as its one parameter. A mark that fails is tried
  // once more on a reopened connection, since the failure may have been the link's and not
  // the ticket's; otherwise the ticket would be posted again and could come back refused as
  // a duplicate.
  MarkResult Mark(const Text& markStatement, const Text& code);

private:
  const Settings& settings_;
  bool reopenFailed_ = false;
};

} // namespace Sync
