#pragma once

#include "support/TestSockets.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The invoicing-service double: a real TCP server on 127.0.0.1, on a free port below 32768
// (a URL cannot name a higher one), that plays a script per connection and records the exact
// request bytes.
//
//   support::ServiceDouble service;
//   service.Script({support::Reply::Answer(R"([{"exito":1,"codigo":"A"}])")});
//   ... post to service.Url() ...
//   EXPECT_EQ(service.Requests().at(0), "POST /sinc_ticket.php HTTP/1.0\r\n...");
//
// Each connection first reads the request (headers, then Content-Length bytes of body),
// then plays its steps. It runs in threads of its own, so it answers whatever the event
// loop under test is doing. Every wait in it is bounded and the destructor ends them all.
namespace support {

using namespace std::chrono_literals;

struct ReplyStep {
  enum class Kind { Send, Pause, Close, Reset, Hold };
  Kind kind = Kind::Close;
  std::string bytes;
  std::chrono::milliseconds pause{0};
};

// The double's side of one connection, as a list of steps. A reply that ends without
// Close, Reset or Hold is closed.
class Reply {
public:
  // "HTTP/1.0 " + status, two headers, the empty line and the body.
  static std::string HttpResponse(const std::string& body, const std::string& status = "200 OK");

  // The whole response in one piece, then close.
  static Reply Answer(const std::string& body, const std::string& status = "200 OK");
  // Raw pieces with a pause before each one after the first, then close.
  static Reply Chunks(std::vector<std::string> pieces, std::chrono::milliseconds pause = 200ms);
  // The whole response after a delay, then close.
  static Reply Late(std::chrono::milliseconds delay, const std::string& body);
  // Sends raw bytes and keeps the connection open until the client closes it.
  static Reply NeverClose(const std::string& bytes);
  // Sends raw bytes, waits a moment, then resets the connection (SO_LINGER 0).
  static Reply ResetAfter(const std::string& bytes);
  // An answer whose body holds no bracket at all.
  static Reply Garbage();
  // Reads the request and closes without a word.
  static Reply Silent();

  Reply& Send(std::string bytes);
  Reply& Pause(std::chrono::milliseconds pause);
  Reply& Close();
  Reply& Reset();
  Reply& Hold();

  const std::vector<ReplyStep>& Steps() const { return steps_; }

private:
  std::vector<ReplyStep> steps_;
};

class ServiceDouble {
public:
  ServiceDouble();
  ~ServiceDouble();
  ServiceDouble(const ServiceDouble&) = delete;
  ServiceDouble& operator=(const ServiceDouble&) = delete;

  // One reply per connection, in the order the connections come; later connections get
  // the default reply (an empty results array unless SetDefault says otherwise).
  void Script(std::vector<Reply> replies);
  void SetDefault(Reply reply);
  // Instead of the default reply, the reply made from each request once it has been read
  // (for instance one accepting every ticket it names). Runs on the double's threads.
  using Responder = std::function<Reply(const std::string& request)>;
  void SetResponder(Responder responder);

  uint16_t Port() const { return port_; }
  // "http://127.0.0.1:<port>" + path.
  std::string Url(const std::string& path = "/sinc_ticket.php") const;

  // The request bytes received on each connection so far, in order of connection.
  std::vector<std::string> Requests() const;
  size_t Connections() const;
  // Waits (bounded) until n connections have been accepted.
  bool WaitForConnections(size_t n, std::chrono::milliseconds limit = 10s) const;
  // Waits (bounded) until n connections have had their request read.
  bool WaitForRequests(size_t n, std::chrono::milliseconds limit = 10s) const;

  // A port on 127.0.0.1 with no listener: connecting to it is refused.
  static uint16_t ClosedPort();

private:
  struct Connection;
  void AcceptLoop();
  void Serve(std::shared_ptr<Connection> connection, Reply reply, Responder responder);
  // Sleeps up to pause, waking early when the double stops. False when stopping.
  bool PauseUnlessStopping(std::chrono::milliseconds pause);

  net::Handle listener_ = net::InvalidHandle;
  // A datagram sent here wakes every wait of the double when it stops.
  net::Handle wake_ = net::InvalidHandle;
  uint16_t port_ = 0;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  std::vector<Reply> script_;
  size_t nextReply_ = 0;
  Reply default_;
  Responder responder_;
  std::vector<std::shared_ptr<Connection>> connections_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

// A listener on 127.0.0.1 that never accepts and whose backlog is full: the kernel drops
// further connection requests, so a connect to Port() hangs until the client gives up.
class StalledListener {
public:
  StalledListener();
  ~StalledListener();
  StalledListener(const StalledListener&) = delete;
  StalledListener& operator=(const StalledListener&) = delete;

  uint16_t Port() const { return port_; }

private:
  net::Handle listener_ = net::InvalidHandle;
  std::vector<net::Handle> fillers_;
  uint16_t port_ = 0;
};

} // namespace support
