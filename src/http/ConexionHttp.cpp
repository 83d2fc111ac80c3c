#include "http/ConexionHttp.h"

#include "base/NumberText.h"
#include "base/RuntimeError.h"
#include "http/FormEncoding.h"
#include "http/UrlParts.h"
#include "log/Log.h"

#include <utility>

namespace ConexionHttp {

bool SocketConnected = false;

namespace {

using platform::SocketState;
namespace WinsockError = platform::WinsockError;
using Clock = platform::EventPump::Clock;

constexpr const char16_t* Source = u"ConexionHttp";
constexpr int32_t DefaultPort = 80;
constexpr int32_t DefaultTlsPort = 443;

// What the socket's events have delivered to the exchange under way. TCP keeps no message
// boundaries, so the reply is joined here as it arrives and read once the connection has
// ended; a reply that comes in pieces is therefore read whole.
struct ExchangeUnderWay {
  Text received;
  int16_t socketError = 0;
  Text socketErrorText;
};
ExchangeUnderWay Current;
HttpResult Last;

bool IsOpening(SocketState state) {
  const int value = static_cast<int>(state);
  return value > static_cast<int>(SocketState::Closed) &&
         value < static_cast<int>(SocketState::Connected);
}

int32_t RemotePortFor(const UrlParts& parts) {
  if (parts.Host.empty()) {
    throw RuntimeError(ErrorNumber::InvalidCall, Source, InvalidHostText);
  }
  if (parts.Scheme == u"http") {
    return parts.Port > 0 ? parts.Port : DefaultPort;
  }
  if (parts.Scheme == u"https") {
    return parts.Port > 0 ? parts.Port : DefaultTlsPort;
  }
  // Without a scheme the URL's port is not used: only an http URL may choose one.
  if (parts.Scheme.empty()) {
    return DefaultPort;
  }
  throw RuntimeError(ErrorNumber::InvalidCall, Source, InvalidSchemeText);
}

// A wait that reached its limit ends as the socket's own time-out would, so the result
// reads the same whichever gave up first.
void DeliverTimeOut(platform::Socket& socket) {
  winsock_Error(socket, WinsockError::TimedOut, WinsockError::Description(WinsockError::TimedOut));
}

} // namespace

Text AddFormField(const Text& fields, const Text& name, const Text& value) {
  if (name.empty() || value.empty()) {
    return fields;
  }
  return fields + FormEncode(name) + u"=" + FormEncode(value) + u"&";
}

bool HttpConnect(platform::Socket& socket, platform::EventPump& pump, const Text& url,
                 std::chrono::milliseconds limit, const Text& extraRootFile) {
  Current = ExchangeUnderWay();
  Last = HttpResult();

  // A socket still connected from before is served as it is; its URL is not looked at.
  if (socket.State() == SocketState::Connected) {
    SocketConnected = true;
    Last.connected = true;
    return true;
  }

  const UrlParts parts = ParseUrl(url);
  // Closed before the checks, so a rejected URL also leaves no connection behind.
  socket.Close();
  SocketConnected = false;
  socket.SetRemotePort(RemotePortFor(parts));
  if (parts.Scheme == u"https") {
    socket.ConnectTls(parts.Host, {.hostName = parts.Host, .extraRootFile = extraRootFile});
  } else {
    socket.Connect(parts.Host);
  }

  const auto deadline = Clock::now() + limit;
  while (IsOpening(socket.State()) && !SocketConnected) {
    if (Clock::now() >= deadline) {
      DeliverTimeOut(socket);
      break;
    }
    pump.ProcessEventsUntil(deadline);
  }
  Last.connected = SocketConnected;
  Last.socketError = Current.socketError;
  Last.socketErrorText = Current.socketErrorText;
  return SocketConnected;
}

Text HttpSendRequest(platform::Socket& socket, platform::EventPump& pump, const Text& url,
                     const Text& fields, const Text& method, std::chrono::milliseconds limit) {
  const UrlParts parts = ParseUrl(url);
  if (parts.Host.empty()) {
    return Text();
  }

  // Every field ends in "&"; the last one is not sent.
  const Text body = fields.empty() ? Text() : fields.substr(0, fields.size() - 1);
  Text entityHeaders;
  if (method != u"GET") {
    entityHeaders = u"Content-Type: application/x-www-form-urlencoded\r\n"
                    u"Content-Length: " +
                    IntegerText(static_cast<int64_t>(body.size())) + u"\r\n";
  }

  // The query is never sent and the Host header never carries the port.
  const Text request = method + u" " + parts.URI + u" HTTP/1.0\r\n" + u"Host: " + parts.Host +
                       u"\r\n" + entityHeaders + u"\r\n" + body;
  socket.SendData(request);

  // HTTP/1.0 without keep-alive: the server closing the connection is the end of the reply,
  // unless every byte its Content-Length announced has come first. A server that then holds
  // the connection open until a time limit of its own has still answered in full.
  const auto deadline = Clock::now() + limit;
  while (socket.State() == SocketState::Connected) {
    if (IsCompleteReply(Current.received)) {
      SocketConnected = false;
      socket.Close();
      break;
    }
    if (Clock::now() >= deadline) {
      DeliverTimeOut(socket);
      break;
    }
    pump.ProcessEventsUntil(deadline);
  }
  Last = ReadReceivedReply(Current.received, Current.socketError, Current.socketErrorText);
  Current.received.clear();
  return Last.Results();
}

HttpResult HttpExchange(platform::Socket& socket, platform::EventPump& pump, const Text& url,
                        const Text& fields, const Text& method,
                        std::chrono::milliseconds connectLimit,
                        std::chrono::milliseconds replyLimit, const Text& extraRootFile) {
  if (HttpConnect(socket, pump, url, connectLimit, extraRootFile)) {
    HttpSendRequest(socket, pump, url, fields, method, replyLimit);
  }
  return Last;
}

const HttpResult& LastResult() {
  return Last;
}

Text ReplyText() {
  Text results = Last.Results();
  if (!results.empty()) {
    return results;
  }
  return Last.socketError != 0 ? Last.socketErrorText : Text();
}

Text ExtractReplyArray(const Text& chunk) {
  ReplyArray array = FindReplyArray(chunk);
  if (array.extent != ArrayExtent::Whole) {
    RaiseError(ErrorNumber::InvalidCall);
  }
  return std::move(array.text);
}

void winsock_Connect() {
  try {
    SocketConnected = true;
  } catch (...) {
    Log::WriteLogOrReport(u"Error desconocido en Winsock_Connect");
  }
}

void winsock_Close(platform::Socket& socket) {
  try {
    SocketConnected = false;
    socket.Close();
  } catch (...) {
    Log::WriteLogOrReport(u"Error desconocido en Winsock_Close");
  }
}

void winsock_DataArrival(platform::Socket& socket, int32_t bytesTotal) {
  try {
    const Text data = socket.GetData(bytesTotal);
    if (Current.received.size() + data.size() > ReceiveLimit) {
      // A reply this large is not one the service sends; holding more would only let a
      // runaway peer exhaust memory. The exchange ends like any other socket failure.
      Current.received.clear();
      winsock_Error(socket, WinsockError::NoBufferSpace,
                    WinsockError::Description(WinsockError::NoBufferSpace));
      return;
    }
    // Read once the connection has ended; an arrival holding only the headers, or only a
    // part of the array, is the normal course of a reply.
    Current.received += data;
  } catch (...) {
    Log::WriteLogOrReport(u"Error desconocido en Winsock_DataArrival");
  }
}

void winsock_Error(platform::Socket& socket, int16_t number, const Text& description) {
  // The description reaches the log through the cycle's own line, from the exchange's
  // result; this handler writes only when it fails itself.
  try {
    Current.socketError = number;
    Current.socketErrorText = description;
    socket.Close();
  } catch (...) {
    Log::WriteLogOrReport(u"Error desconocido en Winsock_Error(" + IntegerText(number) + u"):" +
                          description);
  }
}

SocketEventForwarder::SocketEventForwarder(platform::Socket& socket) : socket_(socket) {
  socket_.SetEventHandler(this);
}

SocketEventForwarder::~SocketEventForwarder() {
  socket_.SetEventHandler(nullptr);
}

void SocketEventForwarder::OnConnect() {
  winsock_Connect();
}

void SocketEventForwarder::OnDataArrival(int32_t bytesTotal) {
  winsock_DataArrival(socket_, bytesTotal);
}

void SocketEventForwarder::OnClose() {
  winsock_Close(socket_);
}

void SocketEventForwarder::OnError(int16_t number, const Text& description) {
  winsock_Error(socket_, number, description);
}

} // namespace ConexionHttp
