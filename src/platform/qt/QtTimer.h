#pragma once

#include "platform/TimerBase.h"

#include <QTimer>

namespace platform {

// The window's timer on a QTimer. Qt's timer with an interval of 0 fires on every pass of
// the event loop; this one does not tick at all then, nor with a negative interval.
class QtTimer : public TimerBase {
public:
  QtTimer();

private:
  void StartCounting(int32_t milliseconds) override;
  void StopCounting() override;

  QTimer timer_;
};

} // namespace platform
