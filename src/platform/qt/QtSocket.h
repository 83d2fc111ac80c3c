#pragma once

#include "platform/SocketBase.h"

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
class QtSocket : public QObject, public SocketBase {
public:
  explicit QtSocket(QObject* parent = nullptr);
  ~QtSocket() override;

  void Connect(const Text& host) override;
  void SendData(const Text& data) override;
  Text GetData(int32_t maxLength) override;
  void Close() override;

private:
  void WireSignals(QTcpSocket* tcp);
  void OnReadable();
  void OnQtError();
  // Runs an event later through the event queue, unless its connection has been closed
  // or replaced by then.
  template <typename Event> void Post(Event event);

  QTcpSocket* tcp_ = nullptr;
};

} // namespace platform
