#include "platform/qt/QtSocket.h"

#include "base/Ansi.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <cerrno>
#include <sys/socket.h>

namespace platform {

namespace {

// The error the OS holds for a socket that has become readable with nothing to read: a
// reset leaves one, an orderly close none. Returns the Winsock number, or 0.
int16_t TakePendingError(qintptr descriptor) {
  if (descriptor < 0) {
    return 0;
  }
  int error = 0;
  socklen_t length = sizeof(error);
  if (getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
    return 0;
  }
  switch (error) {
  case 0:
    return 0;
  case ECONNRESET:
  case EPIPE:
    return WinsockError::ConnectionReset;
  case ETIMEDOUT:
    return WinsockError::TimedOut;
  case ECONNREFUSED:
    return WinsockError::ConnectionRefused;
  case EHOSTUNREACH:
    return WinsockError::HostUnreachable;
  case ENETUNREACH:
    return WinsockError::NetworkUnreachable;
  case ENETDOWN:
    return WinsockError::NetworkDown;
  case ENOBUFS:
    return WinsockError::NoBufferSpace;
  default:
    return WinsockError::ConnectionAborted;
  }
}

// Qt's error kinds in Winsock numbers. Qt folds several OS errors into NetworkError and
// tells them apart only in its (untranslated) message.
int16_t WinsockNumber(QAbstractSocket::SocketError error, const QString& message) {
  switch (error) {
  case QAbstractSocket::ConnectionRefusedError:
    return WinsockError::ConnectionRefused;
  case QAbstractSocket::RemoteHostClosedError:
    return WinsockError::ConnectionReset;
  case QAbstractSocket::HostNotFoundError:
    return WinsockError::HostNotFound;
  case QAbstractSocket::SocketAccessError:
    return WinsockError::AccessDenied;
  case QAbstractSocket::SocketResourceError:
    return WinsockError::NoBufferSpace;
  case QAbstractSocket::SocketTimeoutError:
    return WinsockError::TimedOut;
  case QAbstractSocket::AddressInUseError:
    return WinsockError::AddressInUse;
  case QAbstractSocket::SocketAddressNotAvailableError:
    return WinsockError::AddressNotAvailable;
  case QAbstractSocket::NetworkError:
    if (message.contains(u"Host unreachable", Qt::CaseInsensitive)) {
      return WinsockError::HostUnreachable;
    }
    if (message.contains(u"Network unreachable", Qt::CaseInsensitive)) {
      return WinsockError::NetworkUnreachable;
    }
    if (message.contains(u"timed out", Qt::CaseInsensitive)) {
      return WinsockError::TimedOut;
    }
    return WinsockError::ConnectionAborted;
  default:
    return WinsockError::ConnectionAborted;
  }
}

bool IsAddressLiteral(const QString& host) {
  return !QHostAddress(host).isNull();
}

} // namespace

QtSocket::QtSocket(QObject* parent) : QObject(parent) {}

QtSocket::~QtSocket() {
  SetEventHandler(nullptr);
  Close();
}

template <typename Event> void QtSocket::Post(Event event) {
  QMetaObject::invokeMethod(
      this,
      [this, generation = Generation(), event] {
        if (generation == Generation() && tcp_ != nullptr) {
          event();
        }
      },
      Qt::QueuedConnection);
}

void QtSocket::Connect(const Text& host) {
  Close();
  const QString name = QString::fromStdU16String(host);
  tcp_ = new QTcpSocket(this);
  WireSignals(tcp_);
  SetState(IsAddressLiteral(name) ? SocketState::Connecting : SocketState::ResolvingHost);
  if (!IsRemotePortUsable()) {
    Post([this] { EndWithError(WinsockError::AddressNotAvailable); });
    return;
  }
  tcp_->connectToHost(name, static_cast<quint16>(RemotePort()),
                      QIODevice::ReadWrite | QIODevice::Unbuffered);
}

void QtSocket::WireSignals(QTcpSocket* tcp) {
  connect(tcp, &QAbstractSocket::stateChanged, this, [this](QAbstractSocket::SocketState qt) {
    if (HasEnded() || State() == SocketState::Connected) {
      return;
    }
    if (qt == QAbstractSocket::HostLookupState) {
      SetState(SocketState::ResolvingHost);
    } else if (qt == QAbstractSocket::ConnectingState) {
      SetState(SocketState::Connecting);
    }
  });
  connect(tcp, &QAbstractSocket::connected, this, [this] { Post([this] { ReportConnected(); }); });
  connect(tcp, &QIODevice::readyRead, this, [this] { OnReadable(); });
  connect(tcp, &QAbstractSocket::errorOccurred, this, [this] { OnQtError(); });
  connect(tcp, &QAbstractSocket::disconnected, this, [this] {
    Post([this] {
      if (State() == SocketState::Connected) {
        EndWithClose();
      }
    });
  });
}

void QtSocket::OnReadable() {
  if (tcp_ == nullptr || HasEnded()) {
    return;
  }
  const qint64 available = tcp_->bytesAvailable();
  if (available > 0) {
    ReportDataArrival(static_cast<uint64_t>(available));
    return;
  }
  // Readable with nothing to read: the peer has ended the connection, by a reset if the
  // OS holds an error for it, else by an orderly close.
  const int16_t pending = TakePendingError(tcp_->socketDescriptor());
  if (pending != 0) {
    EndWithError(pending);
    return;
  }
  EndWithClose();
}

void QtSocket::OnQtError() {
  if (tcp_ == nullptr) {
    return;
  }
  const QAbstractSocket::SocketError error = tcp_->error();
  const QString message = tcp_->errorString();
  const int16_t pending = TakePendingError(tcp_->socketDescriptor());
  Post([this, error, message, pending] {
    // Qt calls a reset a remote close; only an error the OS still holds tells them apart.
    if (error == QAbstractSocket::RemoteHostClosedError && pending == 0) {
      if (State() == SocketState::Connected) {
        EndWithClose();
      }
      return;
    }
    EndWithError(pending != 0 ? pending : WinsockNumber(error, message));
  });
}

void QtSocket::SendData(const Text& data) {
  if (tcp_ == nullptr || State() != SocketState::Connected) {
    ThrowWrongState();
  }
  const std::string bytes = ToAnsi(data);
  if (tcp_->write(bytes.data(), static_cast<qint64>(bytes.size())) < 0) {
    // An unbuffered write reports its failure only here; it ends the connection like any
    // other socket error.
    const int16_t number = WinsockNumber(tcp_->error(), tcp_->errorString());
    Post([this, number] { EndWithError(number); });
  }
}

Text QtSocket::GetData(int32_t maxLength) {
  if (tcp_ == nullptr || maxLength <= 0) {
    return Text();
  }
  const QByteArray bytes = tcp_->read(maxLength);
  return FromAnsi(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

void QtSocket::Close() {
  ForgetConnection();
  if (tcp_ == nullptr) {
    return;
  }
  QTcpSocket* tcp = tcp_;
  tcp_ = nullptr;
  disconnect(tcp, nullptr, this, nullptr);
  tcp->abort();
  // Close may be called from inside one of this socket's own signals.
  tcp->deleteLater();
}

} // namespace platform
