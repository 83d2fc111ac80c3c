#pragma once

#include <QSocketNotifier>

#include <functional>
#include <memory>

namespace platform {

// SIGTERM (the session ending, a service manager) and SIGINT (Ctrl+C) as events of the
// window's loop: the signal only writes a byte to a socket pair, and the handler runs at the
// top of the loop, where it may do anything a handler does. One object at a time; the
// default actions come back when it goes.
class QtTerminationSignals {
public:
  explicit QtTerminationSignals(std::function<void()> onSignal);
  ~QtTerminationSignals();
  QtTerminationSignals(const QtTerminationSignals&) = delete;
  QtTerminationSignals& operator=(const QtTerminationSignals&) = delete;

private:
  int sockets_[2] = {-1, -1};
  std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace platform
