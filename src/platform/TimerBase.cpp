#include "platform/TimerBase.h"

#include "platform/HandlerCall.h"

namespace platform {

void TimerBase::SetInterval(int32_t milliseconds) {
  interval_ = milliseconds;
  // A new interval restarts the count from now, as the window's own timer does.
  Apply();
}

void TimerBase::SetEnabled(bool enabled) {
  if (enabled == enabled_) {
    return;
  }
  enabled_ = enabled;
  Apply();
}

void TimerBase::SetTickHandler(std::function<void()> onTick) {
  onTick_ = std::move(onTick);
}

void TimerBase::Tick() {
  if (!counting_) {
    return;
  }
  CallHandler(onTick_);
}

void TimerBase::Apply() {
  // An interval of 0 or below never ticks, whatever the OS would make of it.
  if (enabled_ && interval_ > 0) {
    StartCounting(interval_);
    counting_ = true;
    return;
  }
  if (counting_) {
    StopCounting();
    counting_ = false;
  }
}

} // namespace platform
