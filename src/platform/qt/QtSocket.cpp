#include "platform/qt/QtSocket.h"

#include "base/Ansi.h"
#include "platform/TlsRootFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>

#include <algorithm>
#include <cerrno>
#include <initializer_list>
#include <optional>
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
  case QAbstractSocket::SslHandshakeFailedError:
  case QAbstractSocket::SslInternalError:
  case QAbstractSocket::SslInvalidUserDataError:
    return TlsError::HandshakeFailed;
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

bool HasAny(const QList<QSslError>& faults, std::initializer_list<QSslError::SslError> kinds) {
  return std::any_of(faults.begin(), faults.end(), [kinds](const QSslError& fault) {
    return std::find(kinds.begin(), kinds.end(), fault.error()) != kinds.end();
  });
}

// The fault that names the refusal. An unknown authority comes first, since the dates and
// the name of a certificate nobody trusted vouches for mean nothing; then the dates, then
// the name.
int16_t RefusalNumber(const QList<QSslError>& faults) {
  if (HasAny(faults,
             {QSslError::UnableToGetIssuerCertificate, QSslError::UnableToGetLocalIssuerCertificate,
              QSslError::UnableToVerifyFirstCertificate, QSslError::SelfSignedCertificate,
              QSslError::SelfSignedCertificateInChain, QSslError::CertificateUntrusted})) {
    return TlsError::AuthorityNotTrusted;
  }
  if (HasAny(faults, {QSslError::CertificateExpired, QSslError::CertificateNotYetValid})) {
    return TlsError::CertificateDateInvalid;
  }
  if (HasAny(faults, {QSslError::HostNameMismatch})) {
    return TlsError::CertificateNameInvalid;
  }
  return TlsError::CertificateRefused;
}

// The certificates of a PEM or DER file; none when it cannot be read or holds none.
QList<QSslCertificate> ReadRoots(const Text& setting) {
  const std::filesystem::path path =
      TlsRootFilePath(setting, QCoreApplication::applicationDirPath().toStdU16String());
  QFile file(QString::fromStdU16String(path.u16string()));
  if (!file.open(QIODevice::ReadOnly)) {
    return {};
  }
  const QByteArray bytes = file.readAll();
  QList<QSslCertificate> roots = QSslCertificate::fromData(bytes, QSsl::Pem);
  if (roots.isEmpty()) {
    roots = QSslCertificate::fromData(bytes, QSsl::Der);
  }
  return roots;
}

// The system's roots, plus the extra root when there is one; nothing when the extra root
// cannot be read, so that nothing is sent to a server the operator meant to pin down.
std::optional<QSslConfiguration> TlsConfiguration(const TlsPeer& peer) {
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
  if (peer.extraRootFile.empty()) {
    return configuration;
  }
  const QList<QSslCertificate> roots = ReadRoots(peer.extraRootFile);
  if (roots.isEmpty()) {
    return std::nullopt;
  }
  // Setting the list stops Qt loading the system's roots by itself, so they are named too.
  configuration.setCaCertificates(QSslConfiguration::systemCaCertificates() + roots);
  return configuration;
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

bool QtSocket::StartConnection(QTcpSocket* tcp, Security security, const QString& host) {
  Close();
  tcp_ = tcp;
  security_ = security;
  WireSignals(tcp_);
  SetState(IsAddressLiteral(host) ? SocketState::Connecting : SocketState::ResolvingHost);
  if (!IsRemotePortUsable()) {
    Post([this] { EndWithError(WinsockError::AddressNotAvailable); });
    return false;
  }
  return true;
}

void QtSocket::Connect(const Text& host) {
  const QString name = QString::fromStdU16String(host);
  if (!StartConnection(new QTcpSocket(this), Security::Plain, name)) {
    return;
  }
  tcp_->connectToHost(name, static_cast<quint16>(RemotePort()),
                      QIODevice::ReadWrite | QIODevice::Unbuffered);
}

void QtSocket::ConnectTls(const Text& host, const TlsPeer& peer) {
  const QString name = QString::fromStdU16String(host);
  auto* ssl = new QSslSocket(this);
  if (!StartConnection(ssl, Security::Tls, name)) {
    return;
  }
  WireTlsSignals(ssl);
  const std::optional<QSslConfiguration> configuration = TlsConfiguration(peer);
  if (!configuration) {
    Post([this] { EndWithError(TlsError::RootFileUnreadable); });
    return;
  }
  ssl->setSslConfiguration(*configuration);
  ssl->connectToHostEncrypted(name, static_cast<quint16>(RemotePort()),
                              QString::fromStdU16String(peer.hostName), QIODevice::ReadWrite);
}

void QtSocket::WireTlsSignals(QSslSocket* ssl) {
  connect(ssl, &QSslSocket::encrypted, this, [this] { Post([this] { ReportConnected(); }); });
  connect(ssl, &QSslSocket::sslErrors, this,
          [this](const QList<QSslError>& faults) { OnCertificateFaults(faults); });
}

void QtSocket::OnCertificateFaults(const QList<QSslError>& faults) {
  // Left unignored, the faults make Qt abort the handshake; its own error that follows is
  // dropped, since this one ends the connection first.
  const int16_t number = RefusalNumber(faults);
  Post([this, number] { EndWithError(number); });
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
  if (security_ == Security::Plain) {
    connect(tcp, &QAbstractSocket::connected, this,
            [this] { Post([this] { ReportConnected(); }); });
  }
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
  // A buffered socket reports its end by its own signals.
  if (security_ == Security::Tls) {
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
      } else if (security_ == Security::Tls) {
        // A server that hangs up before the handshake is done has refused it.
        EndWithError(TlsError::HandshakeFailed);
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
  // A TLS connection says goodbye with close_notify, so the server can tell our end from a
  // cut; the socket sends it while it waits for its deletion.
  if (auto* ssl = qobject_cast<QSslSocket*>(tcp); ssl != nullptr && ssl->isEncrypted()) {
    ssl->disconnectFromHost();
  } else {
    tcp->abort();
  }
  // Close may be called from inside one of this socket's own signals.
  tcp->deleteLater();
}

} // namespace platform
