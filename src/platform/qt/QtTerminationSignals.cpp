/*
 * Turns termination signals into an ordinary callback on the event loop. OnSignal writes to one
 * end of a socket pair, and a notifier on the other end drains it and runs the callback. The two
 * share the file-wide signalSocket, because a signal handler is given no object.
 */
#include "platform/qt/QtTerminationSignals.h"

#include <csignal>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int Signals[] = {SIGTERM, SIGINT};

// The writing end, for the signal handler, which may only make async-signal-safe calls.
volatile std::sig_atomic_t signalSocket = -1;

void OnSignal(int) {
  const char byte = 1;
  // A full socket already holds a wake-up; nothing more is needed.
  [[maybe_unused]] const ssize_t written = write(signalSocket, &byte, 1);
}

} // namespace

QtTerminationSignals::QtTerminationSignals(std::function<void()> onSignal) {
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, sockets_) != 0) {
    throw std::runtime_error("socketpair");
  }
  // Set before the handlers are installed, so the first signal already finds its socket.
  signalSocket = sockets_[0];
  notifier_ = std::make_unique<QSocketNotifier>(sockets_[1], QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated,
                   [socket = sockets_[1], onSignal = std::move(onSignal)] {
                     char bytes[16];
                     // Ends when the non-blocking socket is empty; three signals waiting together
                     // give one callback.
                     while (read(socket, bytes, sizeof bytes) > 0) {
                     }
                     onSignal();
                   });
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int number : Signals) {
    sigaction(number, &action, nullptr);
  }
}

QtTerminationSignals::~QtTerminationSignals() {
  // Handlers go first, so a later signal does not write to a closed descriptor.
  for (int number : Signals) {
    std::signal(number, SIG_DFL);
  }
  notifier_.reset();
  signalSocket = -1;
  close(sockets_[0]);
  close(sockets_[1]);
}

} // namespace platform
