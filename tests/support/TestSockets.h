#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

// The few socket calls the test fixtures make, the same on every OS: BSD sockets on Linux,
// Winsock on Windows (one file per OS, chosen by the build). Handles are plain integers;
// every call reports failure by its result and never raises.
namespace support::net {

using Handle = std::intptr_t;
constexpr Handle InvalidHandle = -1;

// A TCP socket (not inherited by child processes), or InvalidHandle.
Handle OpenTcp();
// A UDP socket bound to a free port on 127.0.0.1, or InvalidHandle.
Handle OpenLoopbackUdp();
bool BindLoopback(Handle socket, uint16_t port);
bool Listen(Handle socket, int backlog);
Handle Accept(Handle listener);
// The port the socket is bound to, or 0.
uint16_t LocalPort(Handle socket);
// Starts connecting to 127.0.0.1:port without waiting for the outcome.
void ConnectWithoutWaiting(Handle socket, uint16_t port);
void SetNoDelay(Handle socket);
// Makes the coming close a reset (SO_LINGER with a zero time-out).
void SetAbortiveClose(Handle socket);
// Bytes sent or received, 0 when the peer has closed, below 0 on failure. Interrupted
// calls are repeated; a write to a closed peer fails instead of raising a signal.
long Send(Handle socket, const char* bytes, size_t length);
long Receive(Handle socket, char* buffer, size_t length);
// Sends a datagram of one byte to the socket's own port.
void SendToSelf(Handle udpSocket);
void ShutdownBoth(Handle socket);
void Close(Handle socket);

enum class Readiness { Readable, Woken, TimedOut, Failed };
// Waits until socket has something to read (data, a connection, or its end), wake has, or
// limit passes.
Readiness WaitReadable(Handle socket, Handle wake, std::chrono::milliseconds limit);

} // namespace support::net
