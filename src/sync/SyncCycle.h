#pragma once

#include "base/Text.h"
#include "settings/Settings.h"

#include <chrono>
#include <functional>

namespace platform {
class EventPump;
class Socket;
} // namespace platform

namespace Sync {

class WaitingTickets;

// What one cycle reads from the main window.
struct SyncCycleEnvironment {
  const Settings& settings;
  bool serviceActive;
  const Text& ticketListQuery;
  // The back-end's item query; every "?" in it takes the ticket's code.
  const Text& itemQuery;
  const Text& markStatement;
  // The tickets that wait aside, kept from cycle to cycle by the window.
  WaitingTickets& waitingTickets;
  platform::Socket& winsock;
  platform::EventPump& pump;
  // Sets the activity box to today's log (the cycle's last step).
  std::function<void()> reloadActivityBox;
  // How long the cycle waits for the service to accept the connection and to answer.
  std::chrono::milliseconds connectTimeLimit = std::chrono::seconds(30);
  std::chrono::milliseconds replyTimeLimit = std::chrono::seconds(120);
};

// One sync cycle: opens the database when closed, reads the pending tickets, posts them,
// logs each result and marks the accepted tickets. Run-time errors travel to the caller,
// whose catch-all logs them.
void RunSyncCycle(const SyncCycleEnvironment& environment);

} // namespace Sync
