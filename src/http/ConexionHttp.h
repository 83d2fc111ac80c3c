#pragma once

#include "base/Text.h"
#include "http/HttpResult.h"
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

// One whole exchange: connects (HttpConnect), sends the request (HttpSendRequest) and hands
// back everything it brought. A URL it cannot use raises "Invalid Host" or "Invalid
// protocol schema" (error 5); every other failure is in the result. extraRootFile is the
// root an https server's certificate may also come from (platform::TlsPeer).
HttpResult HttpExchange(platform::Socket& socket, platform::EventPump& pump, const Text& url,
                        const Text& fields, const Text& method,
                        std::chrono::milliseconds connectLimit = ConnectTimeLimit,
                        std::chrono::milliseconds replyLimit = ReplyTimeLimit,
                        const Text& extraRootFile = Text());

// The result of the latest exchange, as far as it has come.
const HttpResult& LastResult();

// Starts an exchange: forgets the previous one. A socket that is still connected is reused
// as it is (the URL is not even parsed). Otherwise closes the socket, checks the URL
// (raising "Invalid Host" or "Invalid protocol schema"), connects to its host and port (80,
// or 443 for https, unless an http or https URL names one; https with TLS, the host's name
// expected on the certificate) and waits, pumping events, until the socket reports
// connected or fails. Returns SocketConnected.
bool HttpConnect(platform::Socket& socket, platform::EventPump& pump, const Text& url,
                 std::chrono::milliseconds limit = ConnectTimeLimit,
                 const Text& extraRootFile = Text());

// Sends one request (request line with the path alone, Host, and for any method but "GET"
// the form's Content-Type and Content-Length, then the fields without their last "&") and
// waits, pumping events, until the connection has ended. Returns the results array of the
// reply when there is one to use (LastResult().Results()), otherwise the empty text; a URL
// without a host sends nothing and returns the empty text.
Text HttpSendRequest(platform::Socket& socket, platform::EventPump& pump, const Text& url,
                     const Text& fields, const Text& method,
                     std::chrono::milliseconds limit = ReplyTimeLimit);

// The reply text of the latest exchange: its results array when there is one to use,
// otherwise the description of the socket error that ended it, otherwise the empty text.
Text ReplyText();

// The whole results array of a chunk of reply text (FindReplyArray). Raises error 5 when
// the chunk holds none, or only its start.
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
