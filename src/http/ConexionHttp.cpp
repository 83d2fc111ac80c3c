#include "http/ConexionHttp.h"

#include "base/NumberText.h"
#include "base/RuntimeError.h"
#include "http/FormEncoding.h"
#include "http/UrlParts.h"
#include "log/Log.h"

#include <utility>

namespace ConexionHttp {

namespace {

using platform::SocketState;
namespace WinsockError = platform::WinsockError;

constexpr const char16_t* Source = u"ConexionHttp";
constexpr int32_t DefaultPort = 80;
constexpr int32_t DefaultTlsPort = 443;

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

Text RequestText(const UrlParts& parts, const Text& fields, const Text& method) {
  // Every field ends in "&"; the last one is not sent.
  const Text body = fields.empty() ? Text() : fields.substr(0, fields.size() - 1);
  Text entityHeaders;
  if (method != u"GET") {
    entityHeaders = u"Content-Type: application/x-www-form-urlencoded\r\n"
                    u"Content-Length: " +
                    IntegerText(static_cast<int64_t>(body.size())) + u"\r\n";
  }
  // The query is never sent and the Host header never carries the port.
  return method + u" " + parts.URI + u" HTTP/1.0\r\n" + u"Host: " + parts.Host + u"\r\n" +
         entityHeaders + u"\r\n" + body;
}

} // namespace

Text AddFormField(const Text& fields, const Text& name, const Text& value) {
  if (name.empty() || value.empty()) {
    return fields;
  }
  return fields + FormEncode(name) + u"=" + FormEncode(value) + u"&";
}

ServiceAddress AddressOf(const Text& url) {
  const UrlParts parts = ParseUrl(url);
  const int32_t port = RemotePortFor(parts);
  return {.host = parts.Host, .port = port, .tls = parts.Scheme == u"https"};
}

Text ExtractReplyArray(const Text& chunk) {
  ReplyArray array = FindReplyArray(chunk);
  if (array.extent != ArrayExtent::Whole) {
    RaiseError(ErrorNumber::InvalidCall);
  }
  return std::move(array.text);
}

HttpClient::HttpClient(platform::Socket& socket, platform::EventPump& pump)
    : socket_(socket), pump_(pump) {
  socket_.SetEventHandler(this);
}

HttpClient::~HttpClient() {
  socket_.SetEventHandler(nullptr);
  // A connection left open in the middle of an exchange would be reused, half-read, by
  // the next client of the socket.
  if (IsUnderWay()) {
    socket_.Close();
  }
}

void HttpClient::Exchange(ExchangeRequest request, Completion done) {
  if (Busy()) {
    throw RuntimeError(ErrorNumber::InvalidCall, Source,
                       StandardDescription(ErrorNumber::InvalidCall));
  }
  ++exchange_;
  request_ = std::move(request);
  done_ = std::move(done);
  received_.clear();
  last_ = HttpResult();
  step_ = Step::Connecting;
  try {
    HttpConnect();
  } catch (...) {
    // What raised here goes to the caller, and nothing of the exchange stays behind.
    ForgetExchange();
    throw;
  }
}

Text HttpClient::ReplyText() const {
  Text results = last_.Results();
  if (!results.empty()) {
    return results;
  }
  return last_.socketError != 0 ? last_.socketErrorText : Text();
}

void HttpClient::HttpConnect() {
  // A socket still connected from before is served as it is; its URL is not looked at.
  if (socket_.State() == SocketState::Connected) {
    last_.connected = true;
    HttpSendRequest();
    return;
  }

  // Closed before the checks, so a rejected URL also leaves no connection behind.
  socket_.Close();
  const ServiceAddress address = AddressOf(request_.url);
  socket_.SetRemotePort(address.port);
  timeLimit_ = StartTimeLimit(request_.connectLimit);
  if (address.tls) {
    socket_.ConnectTls(address.host,
                       {.hostName = address.host, .extraRootFile = request_.extraRootFile});
  } else {
    socket_.Connect(address.host);
  }
}

void HttpClient::HttpSendRequest() {
  const UrlParts parts = ParseUrl(request_.url);
  // Only a reused connection gets here with a URL that has no host: nothing is sent and
  // the connection stays as it is.
  if (parts.Host.empty()) {
    Finish();
    return;
  }
  // The limit starts before the request goes out, so that a send that fails in the connect
  // handler still ends the exchange.
  step_ = Step::AwaitingReply;
  timeLimit_ = StartTimeLimit(request_.replyLimit);
  socket_.SendData(RequestText(parts, request_.fields, request_.method));
}

void HttpClient::winsock_Connect() {
  try {
    if (step_ != Step::Connecting) {
      return;
    }
    last_.connected = true;
    if (ParseUrl(request_.url).Scheme != u"https") {
      HttpSendRequest();
      return;
    }
    // Over TLS the request goes once the socket has finished with its connect: it still
    // reads the records that came with the end of the handshake after reporting it, and a
    // request encrypted before them was seen to reach the server empty under Wine.
    sendRequest_ = pump_.PostAfter(std::chrono::milliseconds{0}, [this, exchange = exchange_] {
      try {
        if (exchange == exchange_ && step_ == Step::Connecting) {
          HttpSendRequest();
        }
      } catch (...) {
        Log::WriteLogOrReport(u"Error desconocido en Winsock_Connect");
      }
    });
  } catch (...) {
    Log::WriteLogOrReport(u"Error desconocido en Winsock_Connect");
  }
}

void HttpClient::winsock_Close() {
  try {
    socket_.Close();
    // HTTP/1.0 without keep-alive: the server closing the connection ends the reply.
    if (IsUnderWay()) {
      Finish();
    }
  } catch (...) {
    Log::WriteLogOrReport(u"Error desconocido en Winsock_Close");
  }
}

void HttpClient::winsock_DataArrival(int32_t bytesTotal) {
  try {
    // Read even when no exchange waits for it, so the socket holds nothing stale.
    const Text data = socket_.GetData(bytesTotal);
    if (step_ != Step::AwaitingReply) {
      return;
    }
    if (received_.size() + data.size() > ReceiveLimit) {
      // A reply this large is not one the service sends; holding more would only let a
      // runaway peer exhaust memory. The exchange ends like any other socket failure.
      received_.clear();
      winsock_Error(WinsockError::NoBufferSpace,
                    WinsockError::Description(WinsockError::NoBufferSpace));
      return;
    }
    // An arrival holding only the headers, or only a part of the array, is the normal
    // course of a reply.
    received_ += data;
    // Every byte the Content-Length announced is in: a server that would now hold the
    // connection open until a time limit of its own has still answered in full.
    if (IsCompleteReply(received_)) {
      socket_.Close();
      Finish();
    }
  } catch (...) {
    Log::WriteLogOrReport(u"Error desconocido en Winsock_DataArrival");
  }
}

void HttpClient::winsock_Error(int16_t number, const Text& description) {
  // The description reaches the log through the cycle's own line, from the exchange's
  // result; this handler writes only when it fails itself.
  try {
    socket_.Close();
    if (IsUnderWay()) {
      last_.socketError = number;
      last_.socketErrorText = description;
      Finish();
    }
  } catch (...) {
    Log::WriteLogOrReport(u"Error desconocido en Winsock_Error(" + IntegerText(number) + u"):" +
                          description);
  }
}

platform::ScheduledTask HttpClient::StartTimeLimit(std::chrono::milliseconds limit) {
  return pump_.PostAfter(limit, [this, exchange = exchange_] { OnTimeLimit(exchange); });
}

void HttpClient::OnTimeLimit(uint64_t exchange) {
  if (exchange != exchange_ || !IsUnderWay()) {
    return;
  }
  // A limit reached ends the exchange as the socket's own time-out would, so the result
  // reads the same whichever gave up first.
  winsock_Error(WinsockError::TimedOut, WinsockError::Description(WinsockError::TimedOut));
}

void HttpClient::Finish() {
  if (step_ == Step::AwaitingReply) {
    last_ = ReadReceivedReply(received_, last_.socketError, last_.socketErrorText);
  }
  // Posted, not called: the caller's handler runs at the top of the event loop, never
  // inside one of the socket's handlers or inside Exchange. Should posting fail, the
  // exchange stays under way and a time limit still armed ends it later.
  completion_ = pump_.PostAfter(std::chrono::milliseconds{0},
                                [this, exchange = exchange_] { Complete(exchange); });
  step_ = Step::Ending;
  timeLimit_.Cancel();
  received_.clear();
}

void HttpClient::Complete(uint64_t exchange) {
  if (exchange != exchange_ || step_ != Step::Ending) {
    return;
  }
  const Completion done = std::move(done_);
  // A copy: the handler may start the next exchange, which starts a new result, or
  // destroy this client. Nothing here touches the client after the call.
  const HttpResult result = last_;
  ForgetExchange();
  done(result);
}

void HttpClient::ForgetExchange() {
  step_ = Step::Idle;
  done_ = nullptr;
  timeLimit_.Cancel();
  completion_.Cancel();
  sendRequest_.Cancel();
}

} // namespace ConexionHttp
