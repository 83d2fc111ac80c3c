/*
 * Carries out the fixtures' socket calls with Winsock. Both open functions start Winsock first and
 * the other calls rely on that, so a process's first socket must come from one of them. Native and
 * FromNative convert between SOCKET and Handle. WaitReadable watches a socket and a wake socket
 * together against one deadline.
 */
#include "support/TestSockets.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>

namespace support::net {
namespace {

// Winsock is started once for the process and left started until it ends.
void StartWinsock() {
  // A local static is initialised once even when threads arrive together. If the start fails, the
  // WSASocketW that follows fails as well and the caller gets InvalidHandle.
  static const bool started = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

SOCKET Native(Handle socket) {
  return static_cast<SOCKET>(socket);
}

// SOCKET is unsigned, so failure is found by comparing with INVALID_SOCKET and not by a sign test.
Handle FromNative(SOCKET socket) {
  return socket == INVALID_SOCKET ? InvalidHandle : static_cast<Handle>(socket);
}

// Winsock takes lengths as int. A 3 GiB buffer is cut to 1 GiB here (1 << 30 bytes), and the count
// that Send or Receive returns shows how much was really moved.
int Clamped(size_t length) {
  return static_cast<int>(std::min<size_t>(length, 1 << 30));
}

} // namespace

Handle OpenTcp() {
  StartWinsock();
  // WSA_FLAG_NO_HANDLE_INHERIT keeps the socket out of child processes.
  return FromNative(WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                               WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
}

Handle OpenLoopbackUdp() {
  StartWinsock();
  const SOCKET socket = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0,
                                   WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (socket == INVALID_SOCKET) {
    return InvalidHandle;
  }
  if (!BindLoopback(FromNative(socket), 0)) {
    closesocket(socket);
    return InvalidHandle;
  }
  return FromNative(socket);
}

bool BindLoopback(Handle socket, uint16_t port) {
  const sockaddr_in address = Loopback(port);
  // Without exclusive use, Windows lets a second socket bind a port another one listens on.
  const BOOL yes = TRUE;
  // This has to be set before bind to have an effect.
  setsockopt(Native(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes),
             sizeof yes);
  return bind(Native(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool Listen(Handle socket, int backlog) {
  return listen(Native(socket), backlog) == 0;
}

Handle Accept(Handle listener) {
  return FromNative(accept(Native(listener), nullptr, nullptr));
}

uint16_t LocalPort(Handle socket) {
  sockaddr_in address{};
  int length = sizeof address;
  if (getsockname(Native(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return 0;
  }
  return ntohs(address.sin_port);
}

void ConnectWithoutWaiting(Handle socket, uint16_t port) {
  u_long nonBlocking = 1;
  // The socket stays non-blocking from here on, so connect returns with the attempt still under
  // way.
  ioctlsocket(Native(socket), FIONBIO, &nonBlocking);
  const sockaddr_in address = Loopback(port);
  connect(Native(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

void SetNoDelay(Handle socket) {
  const BOOL yes = TRUE;
  setsockopt(Native(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&yes),
             sizeof yes);
}

void SetAbortiveClose(Handle socket) {
  // Linger on with zero seconds: closesocket drops unsent data and resets the connection.
  const linger abortive{1, 0};
  setsockopt(Native(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abortive),
             sizeof abortive);
}

long Send(Handle socket, const char* bytes, size_t length) {
  // SOCKET_ERROR is -1, so a failure comes back below 0 without conversion.
  return send(Native(socket), bytes, Clamped(length), 0);
}

long Receive(Handle socket, char* buffer, size_t length) {
  return recv(Native(socket), buffer, Clamped(length), 0);
}

void SendToSelf(Handle udpSocket) {
  const sockaddr_in self = Loopback(LocalPort(udpSocket));
  const char byte = 0;
  sendto(Native(udpSocket), &byte, 1, 0, reinterpret_cast<const sockaddr*>(&self), sizeof self);
}

void ShutdownBoth(Handle socket) {
  shutdown(Native(socket), SD_BOTH);
}

void Close(Handle socket) {
  if (socket != InvalidHandle) {
    closesocket(Native(socket));
  }
}

Readiness WaitReadable(Handle socket, Handle wake, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // The time left is worked out anew each round and rounded up, so 0.4 ms becomes 1 ms and not a
    // busy loop of zero waits.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    WSAPOLLFD fds[2] = {{Native(socket), POLLRDNORM, 0}, {Native(wake), POLLRDNORM, 0}};
    const int ready =
        WSAPoll(fds, 2, static_cast<INT>(std::clamp<long long>(left.count(), 0, 60'000)));
    if (ready < 0) {
      return Readiness::Failed;
    }
    if (fds[1].revents != 0) {
      return Readiness::Woken;
    }
    // revents also carries hang-ups and errors, which the next Receive then reports.
    if (fds[0].revents != 0) {
      return Readiness::Readable;
    }
    // WSAPoll may have returned only because of the 60 s cap, so the clock decides; a limit of 90
    // s takes a second round.
    if (std::chrono::steady_clock::now() >= deadline) {
      return Readiness::TimedOut;
    }
  }
}

} // namespace support::net
