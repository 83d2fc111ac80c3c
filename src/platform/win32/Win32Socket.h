#pragma once

#include "platform/SocketBase.h"
#include "platform/win32/MessageWindow.h"
#include "platform/win32/SchannelSession.h"
#include "platform/win32/TlsCertificate.h"

#include <winsock2.h>

#include <memory>
#include <string>

namespace platform::win32 {

// Keeps Winsock started for as long as an owner lives.
class WinsockStartup {
public:
  WinsockStartup();
  ~WinsockStartup();
  WinsockStartup(const WinsockStartup&) = delete;
  WinsockStartup& operator=(const WinsockStartup&) = delete;
};

struct SocketTraits {
  using Handle = SOCKET;
  static Handle Invalid() { return INVALID_SOCKET; }
  static void Close(Handle handle) { closesocket(handle); }
};
using UniqueSocket = UniqueHandle<SocketTraits>;

// The event-driven TCP client on Winsock's WSAAsyncSelect: the host is looked up with
// WSAAsyncGetHostByName unless it is an address already, the connection is made without
// blocking, and connect, read, write and close arrive as messages in the thread's queue, so
// the four events are delivered only while that queue is processed, never from inside a
// call. Error numbers are Winsock's own, and TlsError's for what TLS refuses.
//
// A TLS connection runs Schannel (SchannelSession) over the same socket: the handshake is
// driven by the read notifications, the server's certificate is checked by
// CheckServerCertificate, and only then is the connect event delivered. Received records
// are decrypted as they arrive and GetData hands out their text; a renegotiation asked by
// the server (TLS 1.2 and older) or a record that does not decrypt ends the connection as a
// failed handshake. Closing sends close_notify.
//
// Every message of a connection is dropped once the connection is closed or replaced: Close
// stops the notifications and removes those already queued before the socket goes, so the
// next connection (which may get the same socket handle) never sees them.
class Win32Socket : public SocketBase, private MessageTarget {
public:
  Win32Socket();
  ~Win32Socket() override;

  void Connect(const Text& host) override;
  // An extra root file that cannot be read refuses the connection (TlsError::RootFileUnreadable)
  // before anything is connected.
  void ConnectTls(const Text& host, const TlsPeer& peer) override;
  void SendData(const Text& data) override;
  Text GetData(int32_t maxLength) override;
  void Close() override;

  // The window that receives the socket's notifications and the socket they name, so a
  // test can deliver what Winsock would (Wine reports a reset by the peer as a plain close).
  HWND NotificationWindow() const { return window_.Handle(); }
  SOCKET NativeSocket() const { return socket_.Get(); }
  static constexpr UINT NotificationMessage = WM_APP + 1;

private:
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnSocket(WORD event, WORD error);
  void OnHostLookup(WORD error);
  void OnConnected(WORD error);
  void OnReadable();
  void OnWritable();
  void OnPeerClosed(WORD error);
  void StartConnecting(const in_addr& address);
  // The TLS side of the socket's notifications.
  void StartHandshake();
  void OnTlsReadable();
  void OnTlsPeerClosed(WORD error);
  void ContinueHandshake(const std::string& received);
  // Decrypts what arrived and offers the text to the handler; false once the connection
  // has ended or been replaced meanwhile.
  bool TakeRecords(const std::string& received);
  bool OfferPlainText();
  // Reads every byte the socket holds into received; a Winsock error number, or 0.
  int16_t ReceiveAll(std::string& received);
  void SendCloseNotify();
  void SendRaw(const std::string& bytes);
  void FlushPending();
  // Reports the error later, through the queue, as the socket's own errors arrive.
  void PostError(int16_t number);
  void StopNotifications();

  WinsockStartup startup_;
  MessageWindow window_;
  UniqueSocket socket_;
  HANDLE lookup_ = nullptr;
  // Where the host lookup writes its answer; it outlives every lookup it is given to.
  std::unique_ptr<char[]> lookupBuffer_;
  // Bytes handed to SendData that the socket has not taken yet, from pendingStart_ on.
  std::string pending_;
  size_t pendingStart_ = 0;

  // The TLS session of an https connection, null for plain TCP, and what its server's
  // certificate must match.
  std::unique_ptr<SchannelSession> tls_;
  Text tlsHostName_;
  UniqueCertificate extraRoot_;
  // The handshake is done and the certificate accepted.
  bool tlsReady_ = false;
  // Decrypted text not read by the handler yet.
  std::string plain_;
};

} // namespace platform::win32
