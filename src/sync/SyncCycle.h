#pragma once

#include "base/Task.h"
#include "base/Text.h"
#include "settings/Settings.h"
#include "sync/TicketBatch.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <unordered_set>
#include <vector>

class Database;

namespace ConexionHttp {
class HttpClient;
} // namespace ConexionHttp

namespace Sync {

class WaitingTickets;

// The steps of a cycle, so that a cycle that takes long can say where it stands.
enum class CycleStep { OpeningDatabase, ListingTickets, Posting, Marking, Counting };

// How the status line names a step.
Text CycleStepName(CycleStep step);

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
  // The list keys whose mark changed a row in the previous cycle. One of them listed again
  // did not leave the list with its mark (a ticket present in two tables, marked in one): it
  // waits aside instead of being posted back to back. The others are released.
  const std::unordered_set<Text>& markedLastCycle;
  // The database's worker and the service's client, which the window owns.
  Database& database;
  ConexionHttp::HttpClient& http;
  // Sets the activity box to today's log (the cycle's last step).
  std::function<void()> reloadActivityBox;
  // How long the cycle waits for the service to accept the connection and to answer.
  std::chrono::milliseconds connectTimeLimit = std::chrono::seconds(30);
  std::chrono::milliseconds replyTimeLimit = std::chrono::seconds(120);
  // Told each step as the cycle enters it; may be empty.
  std::function<void(CycleStep)> enterStep = {};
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
  // The list keys of the tickets in the posted document, and of those whose mark changed a
  // row: what catching up compares from batch to batch.
  std::vector<Text> postedKeys;
  std::unordered_set<Text> markedKeys;
  // The tickets still pending when the cycle ended: counted, or the database could not be
  // read; not taken while the service is switched off.
  Count pendingCount = Count::NotTaken;
  int32_t pending = 0;
};

// One sync cycle: opens the database when closed, reads the pending tickets, posts them,
// logs each result, marks the accepted tickets and counts what is left. It suspends while
// the database's worker or the service is at work, and the window handles its events in
// between. Run-time errors travel to the caller, whose catch-all logs them.
Task<SyncCycleResult> RunSyncCycle(SyncCycleEnvironment environment);

} // namespace Sync
