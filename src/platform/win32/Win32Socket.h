#pragma once

#include "platform/SocketBase.h"
#include "platform/win32/MessageWindow.h"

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
// call. Error numbers are Winsock's own.
//
// Every message of a connection is dropped once the connection is closed or replaced: Close
// stops the notifications and removes those already queued before the socket goes, so the
// next connection (which may get the same socket handle) never sees them.
class Win32Socket : public SocketBase, private MessageTarget {
public:
  Win32Socket();
  ~Win32Socket() override;

  void Connect(const Text& host) override;
  // TLS is not wired to Schannel yet: an https URL is refused as a failed handshake, so
  // nothing is ever sent in the clear to a server meant to be reached over TLS.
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
};

} // namespace platform::win32
