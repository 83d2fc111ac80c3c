#pragma once

#include <chrono>
#include <functional>

namespace platform {

// Processes the window's pending events from inside a handler, so that a wait lets the
// socket's events, the timer and the button through.
class EventPump {
public:
  using Clock = std::chrono::steady_clock;

  virtual ~EventPump() = default;
  // Blocks until at least one event has been processed or the deadline has passed, then
  // processes what is pending. Never spins: with nothing to do it sleeps in the OS.
  virtual void ProcessEventsUntil(Clock::time_point deadline) = 0;
  // Ends a ProcessEventsUntil that is waiting, from any thread. Safe to call at any time.
  virtual void Wake() = 0;
  // Runs task on the window's thread after the events already waiting, like any other
  // event: a click queued before it is handled first. Called from the window's thread.
  virtual void Post(std::function<void()> task) = 0;
};

} // namespace platform
