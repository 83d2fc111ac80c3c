#include "sync/WaitingTickets.h"

#include <algorithm>
#include <utility>

namespace Sync {

namespace {

constexpr char16_t Separator = u'|';

bool FitsListParameter(const Text& key) {
  return !key.empty() && key.find(Separator) == Text::npos;
}

} // namespace

WaitingTickets::WaitingTickets(Clock now) : now_(std::move(now)) {}

std::chrono::steady_clock::time_point WaitingTickets::Now() const {
  return now_ ? now_() : std::chrono::steady_clock::now();
}

bool WaitingTickets::PutAside(const Text& key, Reason reason) {
  Entry& entry = entries_[key];
  entry.wait = entry.wait.count() == 0 ? FirstWait : std::min(entry.wait * 2, LongestWait);
  entry.until = Now() + entry.wait;
  const auto bit = static_cast<uint8_t>(reason);
  const bool first = (entry.reasons & bit) == 0;
  entry.reasons |= bit;
  return first;
}

void WaitingTickets::Release(const Text& key) {
  entries_.erase(key);
}

bool WaitingTickets::IsWaiting(const Text& key) const {
  const auto found = entries_.find(key);
  return found != entries_.end() && Now() < found->second.until;
}

std::chrono::minutes WaitingTickets::WaitOf(const Text& key) const {
  const auto found = entries_.find(key);
  return found == entries_.end() ? std::chrono::minutes(0) : found->second.wait;
}

Text WaitingTickets::ListParameter() const {
  const auto now = Now();
  Text text(1, Separator);
  for (const auto& [key, entry] : entries_) {
    if (now < entry.until && FitsListParameter(key)) {
      text += key;
      text += Separator;
    }
  }
  return text;
}

} // namespace Sync
