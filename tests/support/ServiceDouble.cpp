/*
 * Plays the invoicing service over loopback sockets. One thread accepts connections, picks a reply
 * for each and hands it to a worker thread, which reads the request, publishes its bytes, plays
 * the reply's steps and closes the socket. The mutex guards the script, the connection records,
 * the worker list and the stop flag, and the condition variable announces new connections,
 * finished reads and stopping. Destruction follows a fixed order: raise the flag, wake the waits,
 * join the accepting thread, then the workers, and close the shared sockets last. A separate
 * listener that never accepts provides hanging connects.
 */
#include "support/ServiceDouble.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <random>
#include <stdexcept>

namespace support {

namespace {

using Clock = std::chrono::steady_clock;

// Nothing the double does waits longer than this, whatever the script says.
constexpr auto LongestWait = std::chrono::minutes(10);
// Covers the whole request rather than a single read: Serve fixes the deadline once, so a client
// sending byte by byte cannot extend it.
constexpr auto RequestReadLimit = std::chrono::seconds(10);

// Time left until the deadline, never negative. Rounding up turns 0.3 ms into 1 ms, so a wait does
// not become a zero-length poll just before the deadline.
std::chrono::milliseconds Left(Clock::time_point deadline) {
  return std::max(std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()),
                  std::chrono::milliseconds(0));
}

// The URL parser holds ports in 16 bits, so the system's ephemeral ports (32768 and up)
// cannot be written in a URL. The double takes a free port below them instead, starting
// at a random place so that parallel test programs rarely meet.
constexpr uint16_t LowestPort = 10000;
constexpr uint16_t HighestPort = 32767;

// Tries every port of the range once, wrapping at the top: a start of 32766 gives 32766, 32767,
// then 10000. Returns the bound socket, which the caller must close, and sets port. With listen
// set, a port whose listen call fails is passed over too.
net::Handle BindOnLoopback(uint16_t& port, bool listen) {
  std::random_device seed;
  std::uniform_int_distribution<int> pick(LowestPort, HighestPort);
  const int span = HighestPort - LowestPort + 1;
  const int start = pick(seed);
  for (int attempt = 0; attempt < span; ++attempt) {
    const int candidate = LowestPort + (start - LowestPort + attempt) % span;
    const net::Handle socket = net::OpenTcp();
    if (socket == net::InvalidHandle) {
      throw std::runtime_error("service double: socket failed");
    }
    if (net::BindLoopback(socket, static_cast<uint16_t>(candidate)) &&
        (!listen || net::Listen(socket, 16))) {
      port = static_cast<uint16_t>(candidate);
      return socket;
    }
    net::Close(socket);
  }
  throw std::runtime_error("service double: no free port below 32768");
}

// The body length a request announces; 0 without the header.
size_t ContentLength(const std::string& headers) {
  std::string lower(headers);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // The leading line break makes the name match only at the start of a header line, not inside
  // another header's value.
  const std::string name = "\r\ncontent-length:";
  const size_t at = lower.find(name);
  if (at == std::string::npos) {
    return 0;
  }
  // strtoull skips the blank after the colon and stops at the line break; a value without digits
  // counts as 0.
  return static_cast<size_t>(std::strtoull(lower.c_str() + at + name.size(), nullptr, 10));
}

// Send may take just part of the bytes, so the rest is offered again until none is left. False
// means that the connection failed or was shut down.
bool SendAll(net::Handle socket, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const long n = net::Send(socket, bytes.data() + sent, bytes.size() - sent);
    if (n <= 0) {
      return false;
    }
    sent += static_cast<size_t>(n);
  }
  return true;
}

} // namespace

// Shared by the worker and the double's list, so the recorded request outlives the socket.
struct ServiceDouble::Connection {
  // InvalidHandle again once the worker has closed it, which tells the destructor to leave it
  // alone.
  net::Handle fd = net::InvalidHandle;
  std::string request;
  // Set when reading has ended, also when a time-out, a closing client or the stop cut the request
  // short; WaitForRequests counts such connections too.
  bool requestComplete = false;
};

std::string Reply::HttpResponse(const std::string& body, const std::string& status) {
  // The length counts bytes, not characters: the body [] announces 2.
  return "HTTP/1.0 " + status +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

Reply Reply::Answer(const std::string& body, const std::string& status) {
  Reply reply;
  reply.Send(HttpResponse(body, status)).Close();
  return reply;
}

// Three pieces become Send, Pause, Send, Pause, Send, Close; an empty list just closes.
Reply Reply::Chunks(std::vector<std::string> pieces, std::chrono::milliseconds pause) {
  Reply reply;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) {
      reply.Pause(pause);
    }
    reply.Send(std::move(pieces[i]));
  }
  reply.Close();
  return reply;
}

Reply Reply::Late(std::chrono::milliseconds delay, const std::string& body) {
  Reply reply;
  reply.Pause(delay).Send(HttpResponse(body)).Close();
  return reply;
}

Reply Reply::NeverClose(const std::string& bytes) {
  Reply reply;
  reply.Send(bytes).Hold();
  return reply;
}

Reply Reply::ResetAfter(const std::string& bytes) {
  Reply reply;
  // The pause lets the bytes arrive as data before the reset.
  reply.Send(bytes).Pause(200ms).Reset();
  return reply;
}

Reply Reply::Garbage() {
  // The HTTP envelope stays well formed with status 200 OK, so a client has to notice the trouble
  // from the body alone.
  return Answer("{\"error\":\"servicio no disponible\"} <html>502 Bad Gateway</html>");
}

Reply Reply::Silent() {
  Reply reply;
  reply.Close();
  return reply;
}

// The step builders append and return the same reply, so calls can be chained in playing order.
Reply& Reply::Send(std::string bytes) {
  steps_.push_back({ReplyStep::Kind::Send, std::move(bytes), {}});
  return *this;
}

Reply& Reply::Pause(std::chrono::milliseconds pause) {
  steps_.push_back({ReplyStep::Kind::Pause, {}, pause});
  return *this;
}

Reply& Reply::Close() {
  steps_.push_back({ReplyStep::Kind::Close, {}, {}});
  return *this;
}

Reply& Reply::Reset() {
  steps_.push_back({ReplyStep::Kind::Reset, {}, {}});
  return *this;
}

Reply& Reply::Hold() {
  steps_.push_back({ReplyStep::Kind::Hold, {}, {}});
  return *this;
}

ServiceDouble::ServiceDouble() : default_(Reply::Answer("[]")) {
  listener_ = BindOnLoopback(port_, true);
  wake_ = net::OpenLoopbackUdp();
  if (wake_ == net::InvalidHandle) {
    // A constructor that throws gets no destructor call, so the listener is closed by hand.
    net::Close(listener_);
    throw std::runtime_error("service double: wake-up socket failed");
  }
  // Started last, because AcceptLoop uses both sockets at once.
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

ServiceDouble::~ServiceDouble() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so that a worker about to pause either sees the flag or is already
    // waiting when the notification comes.
    stopping_ = true;
    // Unblocks any send still waiting for a client that no longer reads.
    for (const auto& connection : connections_) {
      if (connection->fd != net::InvalidHandle) {
        net::ShutdownBoth(connection->fd);
      }
    }
  }
  changed_.notify_all();
  net::SendToSelf(wake_);
  // After this join no worker can be added, so the list taken below is final.
  acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    // Moved out so that the joins run without the mutex, which each worker needs to close its
    // socket; joining while holding it would deadlock.
    workers.swap(workers_);
  }
  for (auto& worker : workers) {
    worker.join();
  }
  net::Close(listener_);
  net::Close(wake_);
}

// Replaces the script and starts it from its first reply. Connections already recorded stay in
// Requests() and in the counts.
void ServiceDouble::Script(std::vector<Reply> replies) {
  std::lock_guard lock(mutex_);
  script_ = std::move(replies);
  nextReply_ = 0;
}

void ServiceDouble::SetDefault(Reply reply) {
  std::lock_guard lock(mutex_);
  default_ = std::move(reply);
}

// An empty function switches back to the default reply.
void ServiceDouble::SetResponder(Responder responder) {
  std::lock_guard lock(mutex_);
  responder_ = std::move(responder);
}

std::string ServiceDouble::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> ServiceDouble::Requests() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> requests;
  for (const auto& connection : connections_) {
    requests.push_back(connection->request);
  }
  return requests;
}

size_t ServiceDouble::Connections() const {
  std::lock_guard lock(mutex_);
  return connections_.size();
}

bool ServiceDouble::WaitForConnections(size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return connections_.size() >= n; });
}

bool ServiceDouble::WaitForRequests(size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  // Every notification rechecks the count, so wake-ups for other events do no harm; false means
  // the limit passed first.
  return changed_.wait_for(lock, limit, [&] {
    return std::count_if(connections_.begin(), connections_.end(), [](const auto& c) {
             return c->requestComplete;
           }) >= static_cast<std::ptrdiff_t>(n);
  });
}

uint16_t ServiceDouble::ClosedPort() {
  uint16_t port = 0;
  // Bound and closed again without listening: nothing answers on it afterwards.
  net::Close(BindOnLoopback(port, false));
  return port;
}

void ServiceDouble::AcceptLoop() {
  for (;;) {
    const net::Readiness ready = net::WaitReadable(listener_, wake_, LongestWait);
    // A failed wait ends the loop as well, since repeating it could spin without pause.
    if (ready == net::Readiness::Woken || ready == net::Readiness::Failed) {
      return;
    }
    if (ready == net::Readiness::TimedOut) {
      continue;
    }
    const net::Handle fd = net::Accept(listener_);
    if (fd == net::InvalidHandle) {
      continue;
    }
    net::SetNoDelay(fd);
    auto connection = std::make_shared<Connection>();
    connection->fd = fd;
    std::lock_guard lock(mutex_);
    // This connection came after the destructor went through the list, so nobody would shut it
    // down; it is closed here and gets no worker.
    if (stopping_) {
      net::Close(fd);
      return;
    }
    const bool scripted = nextReply_ < script_.size();
    // With two scripted replies, connections one and two take them and the third gets the default.
    // The reply is a copy, so a later Script or SetDefault does not alter a conversation under
    // way.
    Reply reply = scripted ? script_[nextReply_++] : default_;
    // Scripted connections get no responder, which would otherwise replace their reply in Serve.
    Responder responder = scripted ? Responder() : responder_;
    connections_.push_back(connection);
    workers_.emplace_back(
        [this, connection, reply, responder] { Serve(connection, reply, responder); });
    changed_.notify_all();
  }
}

bool ServiceDouble::PauseUnlessStopping(std::chrono::milliseconds pause) {
  std::unique_lock lock(mutex_);
  // wait_for returns the stop flag, so the negation is true after a full pause. Notifications
  // about other connections wake the wait, but the flag sends it back to sleep.
  return !changed_.wait_for(lock, std::min<std::chrono::milliseconds>(pause, LongestWait),
                            [this] { return stopping_; });
}

void ServiceDouble::Serve(std::shared_ptr<Connection> connection, Reply reply,
                          Responder responder) {
  const net::Handle fd = connection->fd;

  // The request: headers up to the empty line, then as many body bytes as announced.
  const auto readDeadline = Clock::now() + RequestReadLimit;
  std::string received;
  for (;;) {
    // Example: with the empty line found at offset 35 and a Content-Length of 12, reading goes on
    // until 35 + 4 + 12 = 51 bytes are in.
    const size_t headerEnd = received.find("\r\n\r\n");
    if (headerEnd != std::string::npos &&
        received.size() >= headerEnd + 4 + ContentLength(received.substr(0, headerEnd + 2))) {
      break;
    }
    if (net::WaitReadable(fd, wake_, Left(readDeadline)) != net::Readiness::Readable) {
      break;
    }
    char buffer[65536];
    const long n = net::Receive(fd, buffer, sizeof(buffer));
    if (n <= 0) {
      break;
    }
    received.append(buffer, static_cast<size_t>(n));
    std::lock_guard lock(mutex_);
    // Published after each read, so a test can see a request that is still arriving.
    connection->request = received;
  }
  {
    std::lock_guard lock(mutex_);
    connection->request = received;
    connection->requestComplete = true;
  }
  changed_.notify_all();
  if (responder) {
    // Called without the mutex, so a slow responder holds up no other connection. Several workers
    // may call it at the same time, so any state it shares needs its own protection.
    reply = responder(received);
  }

  enum class Ending { Close, Reset };
  // Applies to a Close step, a reply that runs out of steps, a failed send and an interrupted
  // pause.
  Ending ending = Ending::Close;
  for (const ReplyStep& step : reply.Steps()) {
    if (step.kind == ReplyStep::Kind::Send) {
      if (!SendAll(fd, step.bytes)) {
        break;
      }
    } else if (step.kind == ReplyStep::Kind::Pause) {
      if (!PauseUnlessStopping(step.pause)) {
        break;
      }
    } else if (step.kind == ReplyStep::Kind::Reset) {
      ending = Ending::Reset;
      break;
    } else if (step.kind == ReplyStep::Kind::Hold) {
      // Until the client closes, or the double stops.
      const auto holdDeadline = Clock::now() + LongestWait;
      for (;;) {
        if (net::WaitReadable(fd, wake_, Left(holdDeadline)) != net::Readiness::Readable) {
          break;
        }
        char buffer[4096];
        // Bytes that arrive while holding are read and dropped; 0 or less means that the client
        // closed or the connection failed.
        if (net::Receive(fd, buffer, sizeof(buffer)) <= 0) {
          break;
        }
      }
      break;
    } else {
      break;
    }
  }

  if (ending == Ending::Reset) {
    // Must come before the close, because the option decides how the close ends the connection.
    net::SetAbortiveClose(fd);
  }
  // Closing and clearing the handle under the mutex keeps the destructor from shutting down a
  // number that the system has already given to another socket.
  std::lock_guard lock(mutex_);
  net::Close(fd);
  connection->fd = net::InvalidHandle;
}

StalledListener::StalledListener() {
  // Bound without listening, because the helper's own backlog of 16 would leave room for clients.
  listener_ = BindOnLoopback(port_, false);
  if (!net::Listen(listener_, 0)) {
    net::Close(listener_);
    throw std::runtime_error("service double: listen failed");
  }
  // A backlog of 0 still queues a connection or two; a few more fill it for certain.
  for (int i = 0; i < 4; ++i) {
    const net::Handle filler = net::OpenTcp();
    if (filler == net::InvalidHandle) {
      continue;
    }
    net::ConnectWithoutWaiting(filler, port_);
    // Kept open until destruction: closing a filler early could free its place in the queue.
    fillers_.push_back(filler);
  }
}

StalledListener::~StalledListener() {
  for (const net::Handle filler : fillers_) {
    net::Close(filler);
  }
  net::Close(listener_);
}

} // namespace support
