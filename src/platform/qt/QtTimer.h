#pragma once

#include "platform/Timer.h"

#include <QTimer>

namespace platform {

// The window's timer on a QTimer. Qt's timer with an interval of 0 fires on every pass of
// the event loop; this one does not tick at all then, nor with a negative interval.
class QtTimer : public Timer {
public:
  // Disabled, 100 ms: the design-time state of the window's timer.
  QtTimer();

  void SetInterval(int32_t milliseconds) override;
  int32_t Interval() const override { return interval_; }
  void SetEnabled(bool enabled) override;
  bool Enabled() const override { return enabled_; }
  void SetTickHandler(std::function<void()> onTick) override;

  // Whether the underlying Qt timer is counting down (enabled with a positive interval).
  bool IsCounting() const { return timer_.isActive(); }

private:
  void Apply();

  QTimer timer_;
  std::function<void()> onTick_;
  int32_t interval_ = 100;
  bool enabled_ = false;
};

} // namespace platform
