#include "http/ConexionHttp.h"

#include "base/NumberText.h"
#include "base/RuntimeError.h"
#include "http/FormEncoding.h"
#include "http/UrlParts.h"
#include "log/Log.h"

#include <algorithm>

namespace ConexionHttp {

bool SocketConnected = false;
Text ReplyText;
int16_t SocketErrorNumber = 0;
Text ReceivedStatusLine;
Text ReceivedBodyStart;

namespace {

using platform::SocketState;
namespace WinsockError = platform::WinsockError;
using Clock = platform::EventPump::Clock;

constexpr const char16_t* Source = u"ConexionHttp";
constexpr int32_t DefaultPort = 80;

// Everything received in the current exchange. TCP keeps no message boundaries, so the
// reply array may come split over several arrivals; it is cut from the joined data once
// it is complete, and a reply that arrives in pieces is therefore read whole. The array
// runs from the first "[" to the first "]" after it: a "]" in the status line or a header
// does not cut it short. Both are remembered as they come, so each arrival scans only its
// own bytes.
struct ReceivedData {
  Text text;
  size_t firstOpen = Text::npos;
  size_t firstClose = Text::npos;

  void Clear() { *this = ReceivedData(); }
  void Append(const Text& data) {
    const size_t from = text.size();
    text += data;
    if (firstOpen == Text::npos) {
      firstOpen = text.find(u'[', from);
    }
    if (firstOpen != Text::npos && firstClose == Text::npos) {
      firstClose = text.find(u']', std::max(from, firstOpen));
    }
  }
  bool HoldsReplyArray() const { return firstClose != Text::npos; }
};
ReceivedData Received;

// Control characters, line breaks above all, become blanks: a log entry is one line.
Text OnOneLine(TextView text) {
  Text line(text);
  for (char16_t& c : line) {
    if (c < 0x20 || c == 0x7F) {
      c = u' ';
    }
  }
  return line;
}

// Keeps the status line and the start of the body of what the exchange received, for the
// cycle's log line when no reply array came. The body starts after the first empty line;
// data without one (a cut reply, or no HTTP at all) has no body.
void SummarizeReceived(const Text& text) {
  const size_t lineEnd = std::min(text.find_first_of(u"\r\n"), ReceivedBodyStartLength);
  ReceivedStatusLine = OnOneLine(TextView(text).substr(0, lineEnd));
  // Servers that end their lines with LF alone end the headers with two of them.
  const size_t crlfEnd = text.find(u"\r\n\r\n");
  const size_t lfEnd = text.find(u"\n\n");
  if (crlfEnd == Text::npos && lfEnd == Text::npos) {
    ReceivedBodyStart.clear();
    return;
  }
  const size_t bodyStart = crlfEnd < lfEnd ? crlfEnd + 4 : lfEnd + 2;
  ReceivedBodyStart = OnOneLine(TextView(text).substr(bodyStart, ReceivedBodyStartLength));
}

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
  // Without a scheme the URL's port is not used: only an http URL may choose one.
  if (parts.Scheme.empty()) {
    return DefaultPort;
  }
  throw RuntimeError(ErrorNumber::InvalidCall, Source, InvalidSchemeText);
}

// A wait that reached its limit ends as the socket's own time-out would, so the log line
// and ReplyText read the same whichever gave up first.
void DeliverTimeOut(platform::Socket& socket) {
  winsock_Error(socket, WinsockError::TimedOut, WinsockError::Description(WinsockError::TimedOut));
}

// A found index as a 1-based position; 0 when absent. The data of one exchange is joined
// and capped at ReceiveLimit, so a position always fits in 32 bits. A 16-bit position would
// turn every reply longer than 32767 characters into an overflow, and the tickets it
// accepts would never be marked.
int32_t Position(size_t index) {
  return index == Text::npos ? 0 : static_cast<int32_t>(index + 1);
}

Text ExtractBetween(const Text& text, size_t firstOpen, size_t firstClose) {
  const int32_t start = Position(firstOpen);
  const int32_t end = Position(firstClose);
  const int32_t length = end - start + 1;
  if (start == 0 || length < 0) {
    RaiseError(ErrorNumber::InvalidCall);
  }
  return text.substr(start - 1, length);
}

} // namespace

Text AddFormField(const Text& fields, const Text& name, const Text& value) {
  if (name.empty() || value.empty()) {
    return fields;
  }
  return fields + FormEncode(name) + u"=" + FormEncode(value) + u"&";
}

bool HttpConnect(platform::Socket& socket, platform::EventPump& pump, const Text& url,
                 std::chrono::milliseconds limit) {
  ReplyText.clear();
  SocketErrorNumber = 0;
  ReceivedStatusLine.clear();
  ReceivedBodyStart.clear();
  Received.Clear();

  // A socket still connected from before is served as it is; its URL is not looked at.
  if (socket.State() == SocketState::Connected) {
    SocketConnected = true;
    return true;
  }

  const UrlParts parts = ParseUrl(url);
  // Closed before the checks, so a rejected URL also leaves no connection behind.
  socket.Close();
  SocketConnected = false;
  socket.SetRemotePort(RemotePortFor(parts));
  socket.Connect(parts.Host);

  const auto deadline = Clock::now() + limit;
  while (IsOpening(socket.State()) && !SocketConnected) {
    if (Clock::now() >= deadline) {
      DeliverTimeOut(socket);
      break;
    }
    pump.ProcessEventsUntil(deadline);
  }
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

  // HTTP/1.0 without keep-alive: the server closing the connection is the end of the reply.
  const auto deadline = Clock::now() + limit;
  while (socket.State() == SocketState::Connected) {
    if (Clock::now() >= deadline) {
      DeliverTimeOut(socket);
      break;
    }
    pump.ProcessEventsUntil(deadline);
  }
  SummarizeReceived(Received.text);
  Received.Clear();
  // A socket error ends the exchange with nothing usable, whatever had arrived before it;
  // ReplyText then holds the error's description for the cycle's line.
  return SocketErrorNumber != 0 ? Text() : ReplyText;
}

Text ExtractReplyArray(const Text& chunk) {
  return ExtractBetween(chunk, chunk.find(u'['), chunk.find(u']'));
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
    if (Received.text.size() + data.size() > ReceiveLimit) {
      // A reply this large is not one the service sends; holding more would only let a
      // runaway peer exhaust memory. The exchange ends like any other socket failure.
      Received.Clear();
      winsock_Error(socket, WinsockError::NoBufferSpace,
                    WinsockError::Description(WinsockError::NoBufferSpace));
      return;
    }
    Received.Append(data);
    // Until the array is complete (headers only, or "[" without its "]") there is nothing
    // to take yet; that is the normal course of a reply, not a failure.
    if (Received.HoldsReplyArray()) {
      ReplyText = ExtractBetween(Received.text, Received.firstOpen, Received.firstClose);
    }
  } catch (...) {
    Log::WriteLogOrReport(u"Error desconocido en Winsock_DataArrival");
  }
}

void winsock_Error(platform::Socket& socket, int16_t number, const Text& description) {
  // The description reaches the log through the cycle's own line ("No fue posible ..." +
  // ReplyText); this handler writes only when it fails itself.
  try {
    ReplyText = description;
    SocketErrorNumber = number;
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
