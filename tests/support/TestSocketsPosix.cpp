#include "support/TestSockets.h"

#include <algorithm>
#include <cerrno>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace support::net {
namespace {

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

int Fd(Handle socket) {
  return static_cast<int>(socket);
}

} // namespace

Handle OpenTcp() {
  // socket returns -1 on failure, which is InvalidHandle already.
  return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

Handle OpenLoopbackUdp() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return InvalidHandle;
  }
  if (!BindLoopback(fd, 0)) {
    ::close(fd);
    return InvalidHandle;
  }
  return fd;
}

bool BindLoopback(Handle socket, uint16_t port) {
  const sockaddr_in address = Loopback(port);
  return ::bind(Fd(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool Listen(Handle socket, int backlog) {
  return ::listen(Fd(socket), backlog) == 0;
}

Handle Accept(Handle listener) {
  const int fd = ::accept4(Fd(listener), nullptr, nullptr, SOCK_CLOEXEC);
  return fd < 0 ? InvalidHandle : fd;
}

uint16_t LocalPort(Handle socket) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(Fd(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return 0;
  }
  return ntohs(address.sin_port);
}

// The socket stays non-blocking afterwards. connect normally returns with the attempt still under
// way, so its result is not final and is dropped.
void ConnectWithoutWaiting(Handle socket, uint16_t port) {
  ::fcntl(Fd(socket), F_SETFL, ::fcntl(Fd(socket), F_GETFL) | O_NONBLOCK);
  const sockaddr_in address = Loopback(port);
  ::connect(Fd(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

void SetNoDelay(Handle socket) {
  const int yes = 1;
  ::setsockopt(Fd(socket), IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
}

void SetAbortiveClose(Handle socket) {
  const linger abortive{1, 0};
  ::setsockopt(Fd(socket), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
}

long Send(Handle socket, const char* bytes, size_t length) {
  for (;;) {
    // MSG_NOSIGNAL turns the SIGPIPE of a closed peer into an EPIPE result. Fewer bytes than
    // length may go out, so the caller has to look at the count.
    const ssize_t n = ::send(Fd(socket), bytes, length, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    return static_cast<long>(n);
  }
}

long Receive(Handle socket, char* buffer, size_t length) {
  for (;;) {
    const ssize_t n = ::recv(Fd(socket), buffer, length, 0);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    return static_cast<long>(n);
  }
}

void SendToSelf(Handle udpSocket) {
  const sockaddr_in self = Loopback(LocalPort(udpSocket));
  const char byte = 0;
  ::sendto(Fd(udpSocket), &byte, 1, 0, reinterpret_cast<const sockaddr*>(&self), sizeof self);
}

void ShutdownBoth(Handle socket) {
  ::shutdown(Fd(socket), SHUT_RDWR);
}

void Close(Handle socket) {
  if (socket != InvalidHandle) {
    ::close(Fd(socket));
  }
}

Readiness WaitReadable(Handle socket, Handle wake, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Rounding up keeps a remainder such as 0.4 ms from becoming a zero time-out and a busy loop.
    // The clamp splits a limit of 90 s into polls of 60 s and 30 s, and a deadline already passed
    // still gets one poll.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd fds[2] = {{Fd(socket), POLLIN, 0}, {Fd(wake), POLLIN, 0}};
    const int ready =
        ::poll(fds, 2, static_cast<int>(std::clamp<long long>(left.count(), 0, 60'000)));
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready < 0) {
      return Readiness::Failed;
    }
    // wake is looked at first, so it wins when both sockets are ready.
    if (fds[1].revents != 0) {
      return Readiness::Woken;
    }
    // Hang-ups and errors count as readable too; the next Receive reports them.
    if (fds[0].revents != 0) {
      return Readiness::Readable;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return Readiness::TimedOut;
    }
  }
}

} // namespace support::net
