#pragma once

#include "platform/Timer.h"

namespace platform {

// What the window's timer is on every OS: an interval and an enabled flag that together
// say whether it counts, a new interval restarting the count, and a tick handler that may
// replace itself. Each OS's timer only starts and stops its own countdown, and calls Tick
// when that runs out.
class TimerBase : public Timer {
public:
  // Disabled, 100 ms: the design-time state of the window's timer.
  TimerBase() = default;

  void SetInterval(int32_t milliseconds) override;
  int32_t Interval() const override { return interval_; }
  void SetEnabled(bool enabled) override;
  bool Enabled() const override { return enabled_; }
  void SetTickHandler(std::function<void()> onTick) override;

  // Whether the OS's countdown runs (enabled with a positive interval).
  bool IsCounting() const { return counting_; }

protected:
  // Starts the OS's countdown anew, or restarts it when it runs already.
  virtual void StartCounting(int32_t milliseconds) = 0;
  virtual void StopCounting() = 0;
  // The countdown has run out: the handler runs unless the timer has been stopped since,
  // which a tick already queued by the OS can outlive.
  void Tick();

private:
  void Apply();

  std::function<void()> onTick_;
  int32_t interval_ = 100;
  bool enabled_ = false;
  bool counting_ = false;
};

} // namespace platform
