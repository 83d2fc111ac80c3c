#pragma once

#include "platform/EventPump.h"
#include "platform/win32/MessageWindow.h"
#include "platform/win32/Win32Handles.h"

#include <deque>
#include <map>
#include <mutex>

namespace platform::win32 {

// Processes the thread's message queue from inside a handler: sleeps in
// MsgWaitForMultipleObjectsEx until a message arrives, Wake is called or the deadline
// passes, then dispatches what is pending (socket, timer ticks, clicks, repaints). Never
// spins.
class Win32EventPump : public EventPump, private MessageTarget {
public:
  // Raises a RuntimeError when the wake-up event or the task window cannot be created.
  Win32EventPump();

  void ProcessEventsUntil(Clock::time_point deadline) override;
  void Wake() override;
  void Post(std::function<void()> task) override;

protected:
  void PostDelayed(std::chrono::milliseconds delay, std::function<void()> task) override;

private:
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  // Auto-reset: a wake-up given before the wait begins ends the next wait, and only that one.
  UniqueKernelHandle wake_;
  // Posted tasks wait here; one message per task in the queue says when each one's turn is.
  // Other threads post too, hence the lock.
  std::mutex tasksMutex_;
  std::deque<std::function<void()>> tasks_;
  // Delayed tasks by the id of the window timer that runs each; the window's thread only.
  std::map<UINT_PTR, std::function<void()>> delayed_;
  UINT_PTR nextTimerId_ = 1;
  MessageWindow tasksWindow_;
};

// Dispatches the messages waiting in the thread's queue. A WM_QUIT is put back for the main
// loop, which is the one that ends on it. Stops after the deadline once something has been
// handled, so a stream of messages cannot hold a wait beyond its limit.
void DispatchPendingMessages(EventPump::Clock::time_point deadline);

} // namespace platform::win32
