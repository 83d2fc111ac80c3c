#pragma once

#include "platform/Timer.h"
#include "platform/win32/MessageWindow.h"

namespace platform::win32 {

// The window's timer on SetTimer: its ticks are WM_TIMER messages in the thread's queue,
// delivered whenever the queue is processed. Windows raises intervals below 10 ms to 10 ms;
// an interval of 0 or below never ticks.
class Win32Timer : public Timer, private MessageTarget {
public:
  // Disabled, 100 ms: the design-time state of the window's timer.
  Win32Timer();
  ~Win32Timer() override;

  void SetInterval(int32_t milliseconds) override;
  int32_t Interval() const override { return interval_; }
  void SetEnabled(bool enabled) override;
  bool Enabled() const override { return enabled_; }
  void SetTickHandler(std::function<void()> onTick) override;

  // Whether a Windows timer is counting down (enabled with a positive interval).
  bool IsCounting() const { return counting_; }

private:
  LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnTimer();
  void Apply();

  MessageWindow window_;
  std::function<void()> onTick_;
  int32_t interval_ = 100;
  bool enabled_ = false;
  bool counting_ = false;
};

} // namespace platform::win32
