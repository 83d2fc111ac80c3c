#pragma once

#include "platform/Socket.h"

#include <QObject>

class QTcpSocket;

namespace platform {

// The event-driven TCP client on QTcpSocket. Each connection gets a QTcpSocket of its
// own, so that nothing of a closed connection (unread bytes, queued events) reaches the
// next one. Events are delivered through the Qt event queue, never from inside a call.
//
// The QTcpSocket runs unbuffered: Qt reads nothing by itself, the data-arrival handler reads
// with GetData, and the end of the connection is recognised here. That is what lets a reset
// by the peer be reported as error 10054 rather than as an ordinary close, which Qt's own
// reading does not tell apart.
class QtSocket : public QObject, public Socket {
public:
  explicit QtSocket(QObject* parent = nullptr);
  ~QtSocket() override;

  SocketState State() const override { return state_; }
  void SetRemotePort(int32_t port) override { remotePort_ = port; }
  int32_t RemotePort() const override { return remotePort_; }
  void Connect(const Text& host) override;
  void SendData(const Text& data) override;
  Text GetData(int32_t maxLength) override;
  void Close() override;
  void SetEventHandler(SocketEvents* events) override { events_ = events; }

private:
  void WireSignals(QTcpSocket* tcp);
  void OnReadable();
  void OnQtError();
  // Runs an event later through the event queue, unless its connection has been closed
  // or replaced by then.
  template <typename Event> void Post(Event event);
  void EndWithClose();
  void EndWithError(int16_t number);

  QTcpSocket* tcp_ = nullptr;
  SocketEvents* events_ = nullptr;
  SocketState state_ = SocketState::Closed;
  int32_t remotePort_ = 0;
  // Counts connections, so that an event posted for one is dropped once it is gone.
  uint64_t generation_ = 0;
  // The close or error event of the current connection has been reported.
  bool ended_ = false;
};

} // namespace platform
