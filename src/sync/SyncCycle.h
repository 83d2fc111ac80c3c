#pragma once

#include "base/Text.h"
#include "settings/Settings.h"
#include "sync/TicketBatch.h"

#include <chrono>
#include <cstdint>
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
  // How the back-end lists a batch; an empty query when the back-end is not supported.
  const TicketList& ticketList;
  // The back-end's item query; every "?" in it takes the ticket's code.
  const Text& itemQuery;
  const Text& markStatement;
  // Counts the tickets still pending (no row limit); empty: nothing is counted.
  const Text& pendingCountQuery;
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

// What one cycle did, for the window's status line and for catching up after an outage.
struct SyncCycleResult {
  enum class Count { NotTaken, Unreadable, Taken };

  // Tickets the list gave, all of them in the document that was posted.
  int32_t listed = 0;
  // The service's reply was read as results, whatever each result said.
  bool resultsRead = false;
  // Accepted tickets whose mark ran without error.
  int32_t marked = 0;
  // The tickets still pending when the cycle ended: counted, or the database could not be
  // read; not taken while the service is switched off.
  Count pendingCount = Count::NotTaken;
  int32_t pending = 0;
};

// One sync cycle: opens the database when closed, reads the pending tickets, posts them,
// logs each result, marks the accepted tickets and counts what is left. Run-time errors
// travel to the caller, whose catch-all logs them.
SyncCycleResult RunSyncCycle(const SyncCycleEnvironment& environment);

} // namespace Sync
