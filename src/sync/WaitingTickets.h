#pragma once

#include "base/Text.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <unordered_map>

namespace Sync {

// Tickets that cannot go yet: refused by the service, impossible to put in a document, or
// accepted without a row to mark. Each waits aside for a time that doubles with every further
// failure, from one minute up to one hour, and meanwhile the ticket-list query leaves it out,
// so it takes no place in the batch and the tickets behind it are listed and sent.
//
// The set lives in memory only: a restart tries every ticket again. A ticket is known by its
// list key, the value the list query compares (see ListParameter).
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

  // The one text that every "?" marker of a ticket-list query takes: the keys of the waiting
  // tickets, each closed by "|" and the first opened by one ("|A|B|"), or just "|" when none
  // waits. The query keeps a row only when "|" + key + "|" does not occur in it. A key that
  // holds "|" itself, or is empty, would match the wrong rows; it is left out of the text,
  // and the cycle leaves such a ticket out of the document instead.
  Text ListParameter() const;

private:
  struct Entry {
    std::chrono::minutes wait{0};
    std::chrono::steady_clock::time_point until;
    uint8_t reasons = 0;
  };

  std::chrono::steady_clock::time_point Now() const;

  Clock now_;
  std::unordered_map<Text, Entry> entries_;
};

} // namespace Sync
