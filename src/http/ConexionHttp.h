#pragma once

#include "base/Text.h"
#include "platform/EventPump.h"
#include "platform/Socket.h"

#include <chrono>
#include <cstdint>

// A minimal HTTP/1.0 client on the window's event-driven socket: one connection per
// exchange, one request, and the end of the reply recognised by the server closing the
// connection. Everything runs on the window's thread; the waits pump the window's events,
// so a timer tick or a click can be handled inside them.
namespace ConexionHttp {

// True once the socket has reported that it is connected; false after its close event or
// when HttpConnect starts a new connection.
extern bool SocketConnected;

// The reply array received in the current exchange, or the description of the socket
// error that ended it. Emptied when HttpConnect starts an exchange.
extern Text ReplyText;

// The Winsock number of the socket error that ended the current exchange (a reached time
// limit included); 0 while none has.
extern int16_t SocketErrorNumber;

// What the last HttpSendRequest received, for a log line when it held no reply array: the
// status line and the first ReceivedBodyStartLength characters of the body, control
// characters as blanks. Both empty when nothing arrived.
constexpr size_t ReceivedBodyStartLength = 200;
extern Text ReceivedStatusLine;
extern Text ReceivedBodyStart;

// The waits are bounded. Reaching a limit is reported like the socket's own time-out: the
// error event 10060 with its description, and the socket is closed.
constexpr std::chrono::seconds ConnectTimeLimit{30};
constexpr std::chrono::seconds ReplyTimeLimit{120};

// The received data of one exchange is kept up to this many bytes; more ends the exchange
// as the socket's error event 10055 (no buffer space).
constexpr size_t ReceiveLimit = 8 * 1024 * 1024;

// The error descriptions raised by HttpConnect (error 5) for a URL it cannot use.
inline constexpr const char16_t* InvalidHostText = u"Invalid Host";
inline constexpr const char16_t* InvalidSchemeText = u"Invalid protocol schema";

// Appends name=value& to the field string, name and value form-encoded (FormEncoding.h), so
// the body says exactly what its Content-Type promises; an empty name or value leaves the
// field string unchanged.
Text AddFormField(const Text& fields, const Text& name, const Text& value);

// Starts an exchange: empties ReplyText and the received data. A socket that is still
// connected is reused as it is (the URL is not even parsed). Otherwise closes the socket,
// checks the URL (raising "Invalid Host" or "Invalid protocol schema"), connects to its host
// and port (80 unless an http URL names one) and waits, pumping events, until the socket
// reports connected or fails. Returns SocketConnected.
bool HttpConnect(platform::Socket& socket, platform::EventPump& pump, const Text& url,
                 std::chrono::milliseconds limit = ConnectTimeLimit);

// Sends one request (request line with the path alone, Host, and for any method but "GET"
// the form's Content-Type and Content-Length, then the fields without their last "&") and
// waits, pumping events, until the connection has ended. Returns ReplyText, or the empty
// text when a socket error ended the exchange (ReplyText then holds its description). A
// URL without a host sends nothing and returns the empty text.
Text HttpSendRequest(platform::Socket& socket, platform::EventPump& pump, const Text& url,
                     const Text& fields, const Text& method,
                     std::chrono::milliseconds limit = ReplyTimeLimit);

// The text from the first "[" to the first "]". Raises error 5 when there is no "[" or the
// first "]" stands more than one place before it; "]" just before "[" or "[" without "]" at
// the start give the empty text.
Text ExtractReplyArray(const Text& chunk);

// The socket's four events as the main window handles them. Each catches every error
// itself and writes its own "Error desconocido en Winsock_..." line.
void winsock_Connect();
void winsock_Close(platform::Socket& socket);
void winsock_DataArrival(platform::Socket& socket, int32_t bytesTotal);
void winsock_Error(platform::Socket& socket, int16_t number, const Text& description);

// Wires a socket's events to the four handlers above in one line:
//   ConexionHttp::SocketEventForwarder forwarder(socket);
// The forwarder registers itself with the socket and unregisters when destroyed.
class SocketEventForwarder : public platform::SocketEvents {
public:
  explicit SocketEventForwarder(platform::Socket& socket);
  ~SocketEventForwarder() override;
  SocketEventForwarder(const SocketEventForwarder&) = delete;
  SocketEventForwarder& operator=(const SocketEventForwarder&) = delete;

  void OnConnect() override;
  void OnDataArrival(int32_t bytesTotal) override;
  void OnClose() override;
  void OnError(int16_t number, const Text& description) override;

private:
  platform::Socket& socket_;
};

} // namespace ConexionHttp
