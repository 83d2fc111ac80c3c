#pragma once

#include "base/Text.h"
#include "platform/TlsError.h"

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

// What a TLS connection expects of the server it reaches.
struct TlsPeer {
  // The name the server's certificate must be for.
  Text hostName;
  // A certificate file (PEM or DER) trusted as a root in addition to the system's, for this
  // program only; empty for the system's roots alone. A relative path is beside the program.
  Text extraRootFile;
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
  // 10060 timed out, ...) or a TlsError number.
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
  // Starts connecting to host at RemotePort and returns at once; the outcome arrives later
  // as the connect event or the error event. A connection still open is closed first.
  virtual void Connect(const Text& host) = 0;
  // As Connect, with TLS over the connection: the connect event comes only once the
  // handshake is done and the server's certificate is accepted, so the caller's connect
  // limit covers both. A refusal is the error event with a TlsError number and text.
  virtual void ConnectTls(const Text& host, const TlsPeer& peer) = 0;
  virtual void SendData(const Text& data) = 0;
  // Reads up to maxLength received bytes, as text.
  virtual Text GetData(int32_t maxLength) = 0;
  // Closes the connection at once (State becomes Closed); bytes not yet read and events not
  // yet delivered of that connection are dropped, so a next connection never sees them.
  virtual void Close() = 0;
  // The one receiver of the events; nullptr stops delivery.
  virtual void SetEventHandler(SocketEvents* events) = 0;
};

// Winsock error numbers the socket reports, with the descriptions the operator reads in
// the log. The same numbers on every OS, so a log reads the same as on Windows.
namespace WinsockError {
constexpr int16_t Interrupted = 10004;
constexpr int16_t AccessDenied = 10013;
constexpr int16_t AddressInUse = 10048;
constexpr int16_t AddressNotAvailable = 10049;
constexpr int16_t NetworkDown = 10050;
constexpr int16_t NetworkUnreachable = 10051;
constexpr int16_t ConnectionAborted = 10053;
constexpr int16_t ConnectionReset = 10054;
constexpr int16_t NoBufferSpace = 10055;
constexpr int16_t TimedOut = 10060;
constexpr int16_t ConnectionRefused = 10061;
constexpr int16_t HostUnreachable = 10065;
constexpr int16_t HostNotFound = 11001;
constexpr int16_t HostNotFoundTryAgain = 11002;

inline Text Description(int16_t number) {
  switch (number) {
  case Interrupted:
    return u"The operation was interrupted";
  case AccessDenied:
    return u"Permission denied";
  case AddressInUse:
    return u"Address in use";
  case AddressNotAvailable:
    return u"Address not available from the local machine";
  case NetworkDown:
    return u"The network subsystem has failed";
  case NetworkUnreachable:
    return u"The network cannot be reached from this host at this time";
  case ConnectionAborted:
    return u"Connection is aborted due to timeout or other failure";
  case ConnectionReset:
    return u"The connection is reset by remote side";
  case NoBufferSpace:
    return u"No buffer space is available";
  case TimedOut:
    return u"Connection is timed out";
  case ConnectionRefused:
    return u"Connection is forcefully rejected";
  case HostUnreachable:
    return u"No route to host";
  case HostNotFound:
    return u"Authoritative answer: Host not found";
  case HostNotFoundTryAgain:
    return u"Non-Authoritative answer: Host not found";
  default:
    if (Text tls = TlsError::Description(number); !tls.empty()) {
      return tls;
    }
    return u"Unknown socket error";
  }
}
} // namespace WinsockError

} // namespace platform
