#include "platform/qt/QtEventPump.h"

#include <QCoreApplication>
#include <QEvent>

#include <algorithm>
#include <limits>
#include <utility>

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

void QtEventPump::Wake() {
  // Posting is the thread-safe way into the window's queue; the event itself does nothing,
  // but processing it ends the wait. Posted before the wait begins, it ends the next one.
  QCoreApplication::postEvent(&wake_, new QEvent(QEvent::User));
}

void QtEventPump::Post(std::function<void()> task) {
  // A queued call is the thread-safe way into the window's queue; tied to the pump's own
  // object, it is dropped if the pump goes first.
  QMetaObject::invokeMethod(&wake_, std::move(task), Qt::QueuedConnection);
}

void QtEventPump::PostDelayed(std::chrono::milliseconds delay, std::function<void()> task) {
  const auto milliseconds =
      std::clamp<long long>(delay.count(), 0, std::numeric_limits<int>::max());
  QTimer::singleShot(static_cast<int>(milliseconds), Qt::PreciseTimer, &wake_, std::move(task));
}

} // namespace platform
