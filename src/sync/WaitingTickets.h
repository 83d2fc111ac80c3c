#pragma once

#include "base/Text.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Sync {

// Tickets that cannot go yet: refused by the service, impossible to put in a document, or
// accepted without a row to mark. Each waits aside for a time that doubles with every further
// failure, from one minute up to one hour, and meanwhile the ticket-list query leaves it out,
// so it takes no place in the batch and the tickets behind it are listed and sent.
//
// The set lives in memory only: a restart tries every ticket again. A ticket is known by its
// list key, the text the list query returns in its column clave_lista and compares with the
// session's table of waiting keys (sync/WaitingKeysTable.h). The set remembers which keys
// changed since that table was last brought up to date, so that each cycle writes only those.
class WaitingTickets {
public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // Why a ticket waits; each reason is reported once, at its first occurrence.
  enum class Reason : uint8_t {
    Refused = 1,
    NotBuilt = 2,
    NothingToMark = 4,
    ListedAfterMark = 8,
    MarkFailed = 16,
  };

  static constexpr std::chrono::minutes FirstWait{1};
  static constexpr std::chrono::minutes LongestWait{60};

  // The steady clock unless a test gives its own.
  explicit WaitingTickets(Clock now = {});

  // Puts the ticket aside for its next wait: one minute the first time, twice the previous
  // wait after each further failure, at most an hour. True when the ticket had not waited
  // for this reason before, so the caller can say so once.
  bool PutAside(const Text& key, Reason reason);
  // The ticket went through: it leaves the set, and a later failure starts again at a minute.
  void Release(const Text& key);
  // Whether the ticket's wait is still running.
  bool IsWaiting(const Text& key) const;
  // How long the ticket's current wait lasts in all; zero for a ticket that never waited.
  std::chrono::minutes WaitOf(const Text& key) const;

  // Whether some ticket's wait has run out: the list then has retries to offer.
  bool AnyDue() const;

  // Moments on the set's clock, in milliseconds, as the table of waiting keys holds them: a
  // ticket whose wait ends at or before NowStamp() is due.
  int64_t NowStamp() const;
  // When the ticket's wait ends; nothing for a ticket that is not in the set.
  std::optional<int64_t> WaitEndStamp(const Text& key) const;
  // Every key of the set, waiting or due.
  std::vector<Text> Keys() const;
  size_t Size() const { return entries_.size(); }

  // The keys put aside or released since the last ClearChanges, in no order.
  const std::unordered_set<Text>& ChangedKeys() const { return changed_; }
  void ClearChanges() { changed_.clear(); }

private:
  struct Entry {
    std::chrono::minutes wait{0};
    std::chrono::steady_clock::time_point until;
    uint8_t reasons = 0;
  };

  std::chrono::steady_clock::time_point Now() const;

  Clock now_;
  std::unordered_map<Text, Entry> entries_;
  std::unordered_set<Text> changed_;
};

} // namespace Sync
