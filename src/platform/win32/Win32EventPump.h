#pragma once

#include "platform/EventPump.h"

namespace platform::win32 {

// Processes the thread's message queue from inside a handler: sleeps in
// MsgWaitForMultipleObjectsEx until a message arrives or the deadline passes, then
// dispatches what is pending (socket, timer ticks, clicks, repaints). Never spins.
class Win32EventPump : public EventPump {
public:
  void ProcessEventsUntil(Clock::time_point deadline) override;
};

// Dispatches the messages waiting in the thread's queue. A WM_QUIT is put back for the main
// loop, which is the one that ends on it. Stops after the deadline once something has been
// handled, so a stream of messages cannot hold a wait beyond its limit.
void DispatchPendingMessages(EventPump::Clock::time_point deadline);

} // namespace platform::win32
