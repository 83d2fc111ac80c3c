#pragma once

#include "base/Text.h"

#include <cstdint>

namespace platform {

// The connection states of the event-driven TCP client, with the numbers callers test.
enum class SocketState : int {
  Closed = 0,
  Open = 1,
  Listening = 2,
  ConnectionPending = 3,
  ResolvingHost = 4,
  HostResolved = 5,
  Connecting = 6,
  Connected = 7,
  Closing = 8,
  Error = 9,
};

// Receives the socket's four events. They are delivered only while the window's event
// queue is processed (when idle, or inside an EventPump wait).
class SocketEvents {
public:
  virtual ~SocketEvents() = default;
  virtual void OnConnect() = 0;
  virtual void OnDataArrival(int32_t bytesTotal) = 0;
  virtual void OnClose() = 0;
  // number is a Winsock error number (10061 refused, 11001 host not found, 10054 reset,
  // 10060 timed out, ...).
  virtual void OnError(int16_t number, const Text& description) = 0;
};

// An event-driven TCP client socket: one connection at a time, bytes carried as text with
// one Windows-1252 character per byte.
class Socket {
public:
  virtual ~Socket() = default;
  virtual SocketState State() const = 0;
  virtual void SetRemotePort(int32_t port) = 0;
  virtual int32_t RemotePort() const = 0;
  // Starts connecting to host at RemotePort and returns at once.
  virtual void Connect(const Text& host) = 0;
  virtual void SendData(const Text& data) = 0;
  // Reads up to maxLength received bytes, as text.
  virtual Text GetData(int32_t maxLength) = 0;
  virtual void Close() = 0;
  virtual void SetEventHandler(SocketEvents* events) = 0;
};

} // namespace platform
