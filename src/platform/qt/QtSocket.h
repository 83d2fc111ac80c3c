#pragma once

#include "platform/SocketBase.h"

#include <QList>
#include <QObject>

class QSslError;
class QSslSocket;
class QTcpSocket;

namespace platform {

// The event-driven TCP client on QTcpSocket. Each connection gets a QTcpSocket of its
// own, so that nothing of a closed connection (unread bytes, queued events) reaches the
// next one. Events are delivered through the Qt event queue, never from inside a call.
//
// A plain QTcpSocket runs unbuffered: Qt reads nothing by itself, the data-arrival handler
// reads with GetData, and the end of the connection is recognised here. That is what lets a
// reset by the peer be reported as error 10054 rather than as an ordinary close, which Qt's
// own reading does not tell apart.
//
// A TLS connection is a QSslSocket opened buffered, since Qt must read the records itself to
// decrypt them (unbuffered it never reports the close). It trusts the system's roots and the
// peer's extra root; a certificate Qt finds fault with is refused with the TlsError number of
// its first fault, and the connect event waits for the handshake to be done.
class QtSocket : public QObject, public SocketBase {
public:
  explicit QtSocket(QObject* parent = nullptr);
  ~QtSocket() override;

  void Connect(const Text& host) override;
  void ConnectTls(const Text& host, const TlsPeer& peer) override;
  void SendData(const Text& data) override;
  Text GetData(int32_t maxLength) override;
  void Close() override;

private:
  enum class Security { Plain, Tls };

  // Makes the connection's socket and wires it; false (the error on its way) when the
  // port cannot be used.
  bool StartConnection(QTcpSocket* tcp, Security security, const QString& host);
  void WireSignals(QTcpSocket* tcp);
  void WireTlsSignals(QSslSocket* ssl);
  void OnReadable();
  void OnQtError();
  void OnCertificateFaults(const QList<QSslError>& faults);
  // Runs an event later through the event queue, unless its connection has been closed
  // or replaced by then.
  template <typename Event> void Post(Event event);

  QTcpSocket* tcp_ = nullptr;
  Security security_ = Security::Plain;
};

} // namespace platform
