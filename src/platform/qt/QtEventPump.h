#pragma once

#include "platform/EventPump.h"

#include <QTimer>

namespace platform {

// Processes the window's events from inside a handler: blocks in the OS until an event
// arrives, Wake is called or a timer wakes it at the deadline, so a wait never spins a core.
// Every kind of event is processed (socket, timer ticks, clicks, repaints).
class QtEventPump : public EventPump {
public:
  QtEventPump();
  void ProcessEventsUntil(Clock::time_point deadline) override;
  void Wake() override;
  void Post(std::function<void()> task) override;

protected:
  void PostDelayed(std::chrono::milliseconds delay, std::function<void()> task) override;

private:
  QTimer wake_;
};

} // namespace platform
