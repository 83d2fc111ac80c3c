#include "platform/qt/QtEventPump.h"

#include <QCoreApplication>

#include <algorithm>
#include <limits>

namespace platform {

QtEventPump::QtEventPump() {
  wake_.setSingleShot(true);
  // A coarse timer may fire up to 5 % early, which would only cost an extra pass.
  wake_.setTimerType(Qt::PreciseTimer);
}

void QtEventPump::ProcessEventsUntil(Clock::time_point deadline) {
  const auto remaining =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (remaining <= 0) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return;
  }
  // The wake-up is only there to end the blocking wait; its own timeout does nothing.
  wake_.start(static_cast<int>(std::min<long long>(remaining, std::numeric_limits<int>::max())));
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  wake_.stop();
}

} // namespace platform
