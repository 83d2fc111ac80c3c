#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace platform {

// A task posted to run later (EventPump::PostAfter). It runs only while its handle lives:
// cancelling the handle, or destroying it, drops the task if it has not run yet.
class ScheduledTask {
public:
  ScheduledTask() = default;
  explicit ScheduledTask(std::shared_ptr<bool> live) : live_(std::move(live)) {}
  ~ScheduledTask() { Cancel(); }
  ScheduledTask(ScheduledTask&&) = default;
  ScheduledTask& operator=(ScheduledTask&& other) noexcept {
    Cancel();
    live_ = std::move(other.live_);
    return *this;
  }
  ScheduledTask(const ScheduledTask&) = delete;
  ScheduledTask& operator=(const ScheduledTask&) = delete;

  void Cancel() {
    if (live_) {
      *live_ = false;
      live_.reset();
    }
  }

private:
  std::shared_ptr<bool> live_;
};

// The window's event queue, seen from the program: work handed to it runs on the window's
// thread, at the top of the event loop, like any other event. The program's logic never
// waits on it; only the event loop in app/ (and a test standing in for it) processes events.
class EventPump {
public:
  using Clock = std::chrono::steady_clock;

  virtual ~EventPump() = default;
  // Blocks until at least one event has been processed or the deadline has passed, then
  // processes what is pending. Never spins: with nothing to do it sleeps in the OS. For the
  // event loop and for tests, which stand in for it.
  virtual void ProcessEventsUntil(Clock::time_point deadline) = 0;
  // Ends a ProcessEventsUntil that is waiting, from any thread. Safe to call at any time.
  virtual void Wake() = 0;
  // Runs task on the window's thread after the events already waiting, like any other
  // event: a click queued before it is handled first. Safe to call from any thread; tasks
  // posted from one thread run in the order they were posted.
  virtual void Post(std::function<void()> task) = 0;

  // Runs task on the window's thread once delay has passed, unless the handle has been
  // cancelled or destroyed by then. Called from the window's thread.
  [[nodiscard]] ScheduledTask PostAfter(std::chrono::milliseconds delay,
                                        std::function<void()> task) {
    auto live = std::make_shared<bool>(true);
    PostDelayed(delay, [live, task = std::move(task)] {
      if (*live) {
        *live = false;
        task();
      }
    });
    return ScheduledTask(std::move(live));
  }

protected:
  // Runs task on the window's thread once delay has passed. Called from the window's thread.
  virtual void PostDelayed(std::chrono::milliseconds delay, std::function<void()> task) = 0;
};

} // namespace platform
