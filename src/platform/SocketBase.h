#pragma once

#include "platform/Socket.h"

namespace platform {

// What the event-driven TCP client is on every OS: its state and port, the one receiver of
// its events, and the rules for reporting them. A connection ends once: its first close or
// error is reported and whatever the OS says of it afterwards is not. A connection that has
// been closed or replaced reports nothing more, which each OS's socket checks against
// Generation. Each OS's socket keeps only how it connects, reads, writes and learns of
// these events.
class SocketBase : public Socket {
public:
  SocketState State() const override { return state_; }
  void SetRemotePort(int32_t port) override { remotePort_ = port; }
  int32_t RemotePort() const override { return remotePort_; }
  void SetEventHandler(SocketEvents* events) override { events_ = events; }

protected:
  // Forgets the current connection: the state is Closed again, and events that still
  // arrive for it are told apart by the generation, which moves on.
  void ForgetConnection();
  // Counts connections, so that an event meant for one is dropped once it is gone.
  uint64_t Generation() const { return generation_; }
  // The close or error event of the current connection has been reported.
  bool HasEnded() const { return ended_; }
  void SetState(SocketState state) { state_ = state; }
  // Whether RemotePort can be connected to at all: an address holds 16 bits and would
  // silently cut anything else.
  bool IsRemotePortUsable() const { return remotePort_ >= 0 && remotePort_ <= 65535; }

  // The state turns to Connected when the event is delivered, not before: a waiter that
  // sees Connected knows the connect event has been handled. A second notice is dropped.
  void ReportConnected();
  // available is what the OS holds for reading, which may exceed what the event can say.
  void ReportDataArrival(uint64_t available);
  void EndWithClose();
  void EndWithError(int16_t number);
  // SendData on a socket that is not connected.
  [[noreturn]] static void ThrowWrongState();

private:
  SocketEvents* events_ = nullptr;
  SocketState state_ = SocketState::Closed;
  int32_t remotePort_ = 0;
  uint64_t generation_ = 0;
  bool ended_ = false;
};

} // namespace platform
