#include "platform/qt/QtTimer.h"

namespace platform {

QtTimer::QtTimer() {
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    // A copy, so a handler that replaces itself does not destroy the function it runs in.
    const auto onTick = onTick_;
    if (onTick) {
      onTick();
    }
  });
}

void QtTimer::SetInterval(int32_t milliseconds) {
  interval_ = milliseconds;
  // A new interval restarts the count from now, as the window's own timer does.
  Apply();
}

void QtTimer::SetEnabled(bool enabled) {
  if (enabled == enabled_) {
    return;
  }
  enabled_ = enabled;
  Apply();
}

void QtTimer::SetTickHandler(std::function<void()> onTick) {
  onTick_ = std::move(onTick);
}

void QtTimer::Apply() {
  if (enabled_ && interval_ > 0) {
    timer_.start(interval_);
    return;
  }
  timer_.stop();
}

} // namespace platform
