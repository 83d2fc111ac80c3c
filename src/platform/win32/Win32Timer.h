#pragma once

#include "platform/TimerBase.h"
#include "platform/win32/MessageWindow.h"

namespace platform::win32 {

// The window's timer on SetTimer: its ticks are WM_TIMER messages in the thread's queue,
// delivered whenever the queue is processed. Windows raises intervals below 10 ms to 10 ms;
// an interval of 0 or below never ticks.
class Win32Timer : public TimerBase, private MessageTarget {
public:
  Win32Timer();
  ~Win32Timer() override;

private:
  void StartCounting(int32_t milliseconds) override;
  void StopCounting() override;
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  MessageWindow window_;
};

} // namespace platform::win32
