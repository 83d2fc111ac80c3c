/*
 * Moves a connection through its states and tells the receiver, writing state_ and ended_ before
 * each call and nothing after it, so what a handler changes by closing or reconnecting is not
 * overwritten.
 */
#include "platform/SocketBase.h"

#include "base/RuntimeError.h"

#include <algorithm>
#include <limits>

namespace platform {
namespace {

constexpr int32_t WrongStateNumber = 40006;
constexpr const char16_t* WrongStateText =
    u"Wrong protocol or connection state for the requested transaction or request";

} // namespace

void SocketBase::ForgetConnection() {
  ++generation_;
  // Left set, this would drop the next connection's connect, close and error reports.
  ended_ = false;
  state_ = SocketState::Closed;
}

void SocketBase::ReportConnected() {
  if (ended_ || state_ == SocketState::Connected) {
    return;
  }
  state_ = SocketState::Connected;
  if (events_ != nullptr) {
    events_->OnConnect();
  }
}

void SocketBase::ReportDataArrival(uint64_t available) {
  if (events_ == nullptr) {
    return;
  }
  constexpr uint64_t Largest = std::numeric_limits<int32_t>::max();
  // Clamped before the cast: 3000000000 waiting bytes are announced as 2147483647, not as a
  // negative count.
  events_->OnDataArrival(static_cast<int32_t>(std::min(available, Largest)));
}

void SocketBase::EndWithClose() {
  if (ended_) {
    return;
  }
  ended_ = true;
  state_ = SocketState::Closing;
  if (events_ != nullptr) {
    events_->OnClose();
  }
}

void SocketBase::EndWithError(int16_t number) {
  if (ended_) {
    return;
  }
  ended_ = true;
  // Set even with no receiver, so State() still shows the failure.
  state_ = SocketState::Error;
  if (events_ != nullptr) {
    events_->OnError(number, WinsockError::Description(number));
  }
}

void SocketBase::ThrowWrongState() {
  throw RuntimeError(WrongStateNumber, u"Winsock", WrongStateText);
}

} // namespace platform
