#include "sync/SyncCycle.h"

namespace sync {

void RunSyncCycle(const SyncCycleEnvironment&) {}

} // namespace sync
