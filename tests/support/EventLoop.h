#pragma once

#include "platform/EventPump.h"

#include <algorithm>
#include <chrono>
#include <functional>

// The test standing in for the program's one event loop, on any platform's pump. Kept to a
// header so that every test program can use it without one more library to link.
namespace support {

// Processes the window's events, as the event loop does, until done() holds or limit has
// passed; says whether done() holds. Bounded, so that a fault shows as a failure, not a hang.
// done() is looked at after every event and at least every 50 ms, since another thread may
// make it hold without an event.
inline bool ProcessEventsUntil(platform::EventPump& pump, const std::function<bool()>& done,
                               std::chrono::milliseconds limit = std::chrono::seconds{60}) {
  using Clock = platform::EventPump::Clock;
  const auto deadline = Clock::now() + limit;
  while (!done() && Clock::now() < deadline) {
    pump.ProcessEventsUntil(std::min(deadline, Clock::now() + std::chrono::milliseconds{50}));
  }
  return done();
}

} // namespace support
