/*
 * Keeps for each ticket key the end of its current wait and the reasons met so far. PutAside and
 * Release also record the key in changed_, whether its entry is still there or gone. Waits and
 * stamps are both reckoned from Now(), so an injected clock moves them together.
 */
#include "sync/WaitingTickets.h"

#include <algorithm>
#include <utility>

namespace Sync {

namespace {

// Counted from the steady clock's own epoch: stamps compare with one another, not with calendar
// time.
int64_t Milliseconds(std::chrono::steady_clock::time_point moment) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
}

} // namespace

WaitingTickets::WaitingTickets(Clock now) : now_(std::move(now)) {}

std::chrono::steady_clock::time_point WaitingTickets::Now() const {
  return now_ ? now_() : std::chrono::steady_clock::now();
}

bool WaitingTickets::PutAside(const Text& key, Reason reason) {
  Entry& entry = entries_[key];
  // Zero marks an entry just made by operator[]; the waits then run 1, 2, 4, 8, 16, 32 and 60, as
  // 64 is capped.
  entry.wait = entry.wait.count() == 0 ? FirstWait : std::min(entry.wait * 2, LongestWait);
  entry.until = Now() + entry.wait;
  const auto bit = static_cast<uint8_t>(reason);
  // Read before the bit is set: Refused, then NotBuilt, leaves 3 and both return true.
  const bool first = (entry.reasons & bit) == 0;
  entry.reasons |= bit;
  changed_.insert(key);
  return first;
}

void WaitingTickets::Release(const Text& key) {
  if (entries_.erase(key) > 0) {
    changed_.insert(key);
  }
}

bool WaitingTickets::IsWaiting(const Text& key) const {
  const auto found = entries_.find(key);
  return found != entries_.end() && Now() < found->second.until;
}

std::chrono::minutes WaitingTickets::WaitOf(const Text& key) const {
  const auto found = entries_.find(key);
  return found == entries_.end() ? std::chrono::minutes(0) : found->second.wait;
}

bool WaitingTickets::AnyDue() const {
  const auto now = Now();
  // Due at until itself, where IsWaiting turns false.
  return std::any_of(entries_.begin(), entries_.end(),
                     [now](const auto& entry) { return entry.second.until <= now; });
}

int64_t WaitingTickets::NowStamp() const {
  return Milliseconds(Now());
}

std::optional<int64_t> WaitingTickets::WaitEndStamp(const Text& key) const {
  const auto found = entries_.find(key);
  if (found == entries_.end()) {
    return std::nullopt;
  }
  return Milliseconds(found->second.until);
}

std::vector<Text> WaitingTickets::Keys() const {
  std::vector<Text> keys;
  keys.reserve(entries_.size());
  for (const auto& entry : entries_) {
    keys.push_back(entry.first);
  }
  return keys;
}

} // namespace Sync
