#include "platform/qt/QtTimer.h"

namespace platform {

QtTimer::QtTimer() {
  QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
}

void QtTimer::StartCounting(int32_t milliseconds) {
  // Starting a running QTimer again restarts its count.
  timer_.start(milliseconds);
}

void QtTimer::StopCounting() {
  timer_.stop();
}

} // namespace platform
