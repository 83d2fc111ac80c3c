#pragma once

#include "base/Text.h"
#include "http/HttpResult.h"
#include "platform/EventPump.h"
#include "platform/Socket.h"

#include <chrono>
#include <cstdint>
#include <functional>

// A minimal HTTP/1.0 client on the window's event-driven socket: one connection per
// exchange, one request, and the end of the reply recognised by the server closing the
// connection. Nothing in it waits: an exchange moves on from the socket's events and its
// two time limits, all delivered on the window's thread by the one event loop, and its end
// reaches the caller as one more event.
namespace ConexionHttp {

// The two time limits of an exchange. Reaching one is reported like the socket's own
// time-out: the error event 10060 with its description, and the socket is closed.
constexpr std::chrono::seconds ConnectTimeLimit{30};
constexpr std::chrono::seconds ReplyTimeLimit{120};

// The received data of one exchange is kept up to this many bytes; more ends the exchange
// as the socket's error event 10055 (no buffer space).
constexpr size_t ReceiveLimit = 8 * 1024 * 1024;

// The error descriptions Exchange raises (error 5) for a URL it cannot use.
inline constexpr const char16_t* InvalidHostText = u"Invalid Host";
inline constexpr const char16_t* InvalidSchemeText = u"Invalid protocol schema";

// Appends name=value& to the field string, name and value form-encoded (FormEncoding.h), so
// the body says exactly what its Content-Type promises; an empty name or value leaves the
// field string unchanged.
Text AddFormField(const Text& fields, const Text& name, const Text& value);

// The whole results array of a chunk of reply text (FindReplyArray). Raises error 5 when
// the chunk holds none, or only its start.
Text ExtractReplyArray(const Text& chunk);

// Where an exchange for a URL connects: its host, the port (80, or 443 for https, unless an
// http or https URL names one) and whether TLS runs over the connection, with the host's
// name expected on the certificate.
struct ServiceAddress {
  Text host;
  int32_t port = 0;
  bool tls = false;
};
// Raises "Invalid Host" or "Invalid protocol schema" (error 5) for a URL that cannot be used,
// and error 6 as ParseUrl does.
ServiceAddress AddressOf(const Text& url);

// What one exchange sends, and where to.
// Every member has a default, so a request can name only what it needs.
struct ExchangeRequest {
  Text url{};
  // AddFormField's field string.
  Text fields{};
  Text method = u"POST";
  std::chrono::milliseconds connectLimit = ConnectTimeLimit;
  std::chrono::milliseconds replyLimit = ReplyTimeLimit;
  // platform::TlsPeer::extraRootFile for an https URL.
  Text extraRootFile{};
};

// One exchange at a time on the window's socket, driven by the socket's events and two time
// limits: nothing waits. While it lives the client is the socket's one event handler; the
// socket and the pump must outlive it.
//
// An exchange: a socket that is still connected is reused as it is (the URL is not even
// parsed). Otherwise the socket is closed, the URL checked, and a connection made to its
// host and port (80, or 443 for https, unless an http or https URL names one; https with
// TLS, the host's name expected on the certificate). Once connected, one request goes out
// (request line with the path alone, Host, and for any method but "GET" the form's
// Content-Type and Content-Length, then the fields without their last "&"). The reply has
// ended when the server closes the connection, or once every byte its Content-Length
// announced has come.
//
// While an exchange is under way, every other event of the window is handled as usual;
// the client only reacts to its socket's events and its own time limits.
class HttpClient : private platform::SocketEvents {
public:
  using Completion = std::function<void(const HttpResult&)>;

  HttpClient(platform::Socket& socket, platform::EventPump& pump);
  // Unregisters from the socket. An exchange under way is dropped: its connection is
  // closed and its completion never runs.
  ~HttpClient() override;
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Starts an exchange and returns at once. done runs exactly once, on the window's thread,
  // as an event of its own (never inside this call): after the reply has ended, after a
  // socket error, or after a time limit. It is a handler like any other: it catches its own
  // errors. A URL that cannot be used raises "Invalid Host" or "Invalid protocol schema"
  // (error 5) from this call, leaving the socket closed, and starts nothing; starting while
  // an exchange is under way raises error 5 too.
  void Exchange(ExchangeRequest request, Completion done);
  // An exchange has started and its completion has not run yet.
  bool Busy() const { return step_ != Step::Idle; }
  // The latest exchange's result, as far as it has come.
  const HttpResult& LastResult() const { return last_; }
  // The latest exchange's results array when there is one to use, otherwise the
  // description of the socket error that ended it, otherwise the empty text.
  Text ReplyText() const;

private:
  enum class Step { Idle, Connecting, AwaitingReply, Ending };

  // Starts the connection, or sends at once on a socket that is still connected.
  void HttpConnect();
  // Sends the request and starts the reply's time limit.
  void HttpSendRequest();

  // The socket's events. Each catches every error itself and writes its own
  // "Error desconocido en Winsock_..." line.
  void OnConnect() override { winsock_Connect(); }
  void OnDataArrival(int32_t bytesTotal) override { winsock_DataArrival(bytesTotal); }
  void OnClose() override { winsock_Close(); }
  void OnError(int16_t number, const Text& description) override {
    winsock_Error(number, description);
  }
  void winsock_Connect();
  void winsock_Close();
  void winsock_DataArrival(int32_t bytesTotal);
  void winsock_Error(int16_t number, const Text& description);

  bool IsUnderWay() const { return step_ == Step::Connecting || step_ == Step::AwaitingReply; }
  platform::ScheduledTask StartTimeLimit(std::chrono::milliseconds limit);
  void OnTimeLimit(uint64_t exchange);
  // Settles the result and posts the completion.
  void Finish();
  void Complete(uint64_t exchange);
  // Back to idle, with no time limit or completion left armed.
  void ForgetExchange();

  platform::Socket& socket_;
  platform::EventPump& pump_;
  Step step_ = Step::Idle;
  // Counts exchanges, so that a time limit or completion meant for one never acts on the
  // next.
  uint64_t exchange_ = 0;
  ExchangeRequest request_;
  Completion done_;
  // TCP keeps no message boundaries, so the reply is joined here as it arrives and read
  // once it has ended.
  Text received_;
  HttpResult last_;
  platform::ScheduledTask timeLimit_;
  platform::ScheduledTask completion_;
  // The request's send over TLS, right after the connect event.
  platform::ScheduledTask sendRequest_;
};

} // namespace ConexionHttp
