// The WSAAsyncSelect socket under Wine against the service double on 127.0.0.1, driven the
// way the program drives it: through the HTTP client, the test standing in for the message
// loop.

#include "platform/win32/Win32Socket.h"

#include "base/Ansi.h"
#include "base/RuntimeError.h"
#include "http/ConexionHttp.h"
#include "platform/win32/Win32EventPump.h"
#include "support/ExchangeLoop.h"
#include "support/LogLines.h"
#include "support/ServiceDouble.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using platform::SocketState;
using support::Reply;
using support::ServiceDouble;

// Upper bounds for a stuck run, not expected durations. Tests that mean to reach a limit pass a
// shorter one of their own, such as 1s, so that they end quickly.
constexpr auto ConnectLimit = 10s;
constexpr auto ReplyLimit = 10s;
const std::string Results = R"([{"exito":1,"folio":"F1","codigo":"A1","mensaje":""}])";

// No Content-Length here, so a reply built from these headers is complete only when the server
// closes. The rows below rely on it: the same array that succeeds with a close ends in a timeout
// without one.
std::string Headers() {
  return "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n";
}

Text T(const std::string& ascii) {
  return FromAnsi(ascii);
}

// Records the socket's events, in order, as short words.
class EventLog : public platform::SocketEvents {
public:
  // The log hooks itself into the socket for its own lifetime. The socket is a fixture member and
  // outlives a log local to a test, so the destructor takes the pointer back before it dangles.
  explicit EventLog(platform::Socket& socket) : socket_(socket) { socket_.SetEventHandler(this); }
  ~EventLog() override { socket_.SetEventHandler(nullptr); }

  void OnConnect() override { events.push_back("connect"); }
  // Takes as many bytes as were announced and appends them, so that pieces arriving in several
  // events join up in order.
  void OnDataArrival(int32_t bytesTotal) override {
    events.push_back("data");
    received += ToAnsi(socket_.GetData(bytesTotal));
  }
  void OnClose() override { events.push_back("close"); }
  // Number and text go into one entry, such as "error 10061 Connection is forcefully rejected", so
  // a single comparison checks both along with the order of events.
  void OnError(int16_t number, const Text& description) override {
    events.push_back("error " + std::to_string(number) + " " + ToAnsi(description));
  }

  std::vector<std::string> events;
  std::string received;

private:
  platform::Socket& socket_;
};

class Win32SocketTest : public ::testing::Test {
protected:
  // One whole exchange, the way the sync cycle makes it, run to its end.
  ConexionHttp::HttpResult Exchange(ConexionHttp::HttpClient& client, const std::string& url,
                                    const Text& fields = u"data=[]&",
                                    std::chrono::milliseconds replyLimit = ReplyLimit) {
    return support::RunExchange(
        client, pump,
        {.url = T(url), .fields = fields, .connectLimit = ConnectLimit, .replyLimit = replyLimit});
  }

  // Returns when done holds or when the limit runs out, without telling which, so a caller has to
  // check its condition again afterwards.
  void PumpUntil(std::chrono::milliseconds limit, const std::function<bool()>& done) {
    support::ProcessEventsUntil(pump, done, limit);
  }

  LogLines log;
  // The tests build their clients and logs as locals on top of these members, so those are
  // destroyed before the socket and pump they refer to.
  platform::win32::Win32Socket socket;
  platform::win32::Win32EventPump pump;
  ServiceDouble service;
};

TEST_F(Win32SocketTest, SendsTheRequestByteForByteAndReadsTheReply) {
  service.Script({Reply::Answer(Results)});
  ConexionHttp::HttpClient client(socket, pump);
  EXPECT_EQ(ToAnsi(Exchange(client, service.Url("/sinc_ticket.php?x=1"), u"data=x&").Results()),
            Results);
  // Asserted, not just expected, because at(0) on an empty list would throw instead of failing
  // with a clear message.
  ASSERT_TRUE(service.WaitForRequests(1));
  // The query "?x=1" is left out of the request line, the port out of Host, and the final "&" out
  // of the body. The fields "data=x&" therefore go out as "data=x", which makes the Content-Length
  // 6.
  EXPECT_EQ(service.Requests().at(0), "POST /sinc_ticket.php HTTP/1.0\r\n"
                                      "Host: 127.0.0.1\r\n"
                                      "Content-Type: application/x-www-form-urlencoded\r\n"
                                      "Content-Length: 6\r\n"
                                      "\r\n"
                                      "data=x");
  EXPECT_EQ(socket.State(), SocketState::Closed);
}

TEST_F(Win32SocketTest, ReadsTheReplyHoweverItArrives) {
  // The body must come out the same whether it arrives apart from its headers, in four pieces 100
  // ms apart, or half a second late. In the last row the server holds the connection open, so the
  // client has to see for itself that the reply is whole.
  const struct {
    const char* name;
    Reply reply;
    std::string expected;
  } rows[] = {
      {"headers then body", Reply::Chunks({Headers(), Results}), Results},
      {"array in small pieces",
       Reply::Chunks({Headers() + "[", "{\"exito\":1,", "\"codigo\":\"A1\"}", "]"}, 100ms),
       R"([{"exito":1,"codigo":"A1"}])"},
      {"late reply", Reply::Late(500ms, Results), Results},
      {"whole reply from a server that never closes",
       Reply::NeverClose(Reply::HttpResponse(Results)), Results},
  };
  ConexionHttp::HttpClient client(socket, pump);
  // All rows share one client and one socket, so each later row also shows that a finished
  // exchange leaves both ready for another.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    service.Script({row.reply});
    EXPECT_EQ(ToAnsi(Exchange(client, service.Url()).Results()), row.expected);
    EXPECT_EQ(socket.State(), SocketState::Closed);
  }
}

TEST_F(Win32SocketTest, EndsTheExchangeWithWinsocksErrors) {
  // In the first row the whole array arrives, but with neither a length nor a close the client
  // keeps waiting and gives up after 1s. In the second the server closes without sending anything:
  // that is no timeout, and the reply text stays empty.
  const struct {
    const char* name;
    Reply reply;
    std::chrono::milliseconds replyLimit;
    std::string expected;
  } rows[] = {
      {"server that never closes", Reply::NeverClose(Headers() + Results), 1s,
       "Connection is timed out"},
      {"closed without a word", Reply::Silent(), ReplyLimit, ""},
  };
  ConexionHttp::HttpClient client(socket, pump);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    service.Script({row.reply});
    // A failed exchange gives nothing to read; ReplyText says why.
    EXPECT_EQ(ToAnsi(Exchange(client, service.Url(), u"data=[]&", row.replyLimit).Results()), "");
    EXPECT_EQ(ToAnsi(client.ReplyText()), row.expected);
    EXPECT_EQ(socket.State(), SocketState::Closed);
  }
}

// Wine 8 reports a reset by the peer as an orderly close, so the reset Windows reports (the
// close notification carrying WSAECONNRESET) is delivered here as Winsock would post it.
TEST_F(Win32SocketTest, ResetDuringTheReplyIsError10054) {
  // The array is cut off and the connection stays open, so before the reply limit only the posted
  // notification can end this exchange.
  service.Script({Reply::NeverClose(Headers() + "[{\"exito\":1")});
  ConexionHttp::HttpClient client(socket, pump);
  std::optional<ConexionHttp::HttpResult> result;
  // Exchange only starts the work here; the completion fills result later, while the queue is
  // pumped. An empty optional therefore means the exchange is still running.
  client.Exchange({.url = T(service.Url()), .connectLimit = ConnectLimit, .replyLimit = ReplyLimit},
                  [&](const ConexionHttp::HttpResult& done) { result = done; });
  // Once the request is in and its reply has begun, the reset comes.
  PumpUntil(ConnectLimit, [&] { return client.LastResult().connected; });
  ASSERT_TRUE(service.WaitForRequests(1));
  // A WSAAsyncSelect notification carries the socket handle in wParam, and in lParam the event in
  // the low word with the error in the high word. The current handle is used so that the message
  // belongs to this connection.
  PostMessageW(socket.NotificationWindow(), platform::win32::Win32Socket::NotificationMessage,
               static_cast<WPARAM>(socket.NativeSocket()),
               WSAMAKESELECTREPLY(FD_CLOSE, WSAECONNRESET));
  PumpUntil(ReplyLimit, [&] { return result.has_value(); });
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->Results(), u"");
  EXPECT_EQ(result->socketError, platform::WinsockError::ConnectionReset);
  EXPECT_EQ(ToAnsi(client.ReplyText()), "The connection is reset by remote side");
  EXPECT_EQ(socket.State(), SocketState::Closed);
}

TEST_F(Win32SocketTest, RefusedConnectionIsError10061) {
  EventLog events(socket);
  socket.SetRemotePort(ServiceDouble::ClosedPort());
  socket.Connect(u"127.0.0.1");
  EXPECT_TRUE(events.events.empty()) << "events come through the queue, not from the call";
  PumpUntil(10s, [&] { return !events.events.empty(); });
  EXPECT_EQ(events.events,
            (std::vector<std::string>{"error 10061 Connection is forcefully rejected"}));
  // No client is involved to close the socket after the failure, so it stays in Error. Exchanges
  // through HttpClient end in Closed instead.
  EXPECT_EQ(socket.State(), SocketState::Error);
}

TEST_F(Win32SocketTest, PortOutsideTheRangeFailsThroughTheQueue) {
  EventLog events(socket);
  // A port has 16 bits, so 65535 is the highest. Cut to 16 bits, 70000 would become 4464 and the
  // connection would go to some other port, so the number must be refused whole.
  socket.SetRemotePort(70000);
  socket.Connect(u"127.0.0.1");
  EXPECT_TRUE(events.events.empty());
  PumpUntil(2s, [&] { return !events.events.empty(); });
  EXPECT_EQ(events.events,
            (std::vector<std::string>{"error 10049 Address not available from the local machine"}));
}

TEST_F(Win32SocketTest, ConnectWaitEndsAtItsLimit) {
  const support::StalledListener stalled;
  ConexionHttp::HttpClient client(socket, pump);
  // The loop goes on with the window's other work while the exchange waits.
  const support::TasksWhileBusy otherTasks(pump, client);
  const std::string url = "http://127.0.0.1:" + std::to_string(stalled.Port()) + "/";
  const ConexionHttp::HttpResult result =
      support::RunExchange(client, pump, {.url = T(url), .connectLimit = 1s});
  EXPECT_FALSE(result.connected);
  EXPECT_EQ(result.socketError, platform::WinsockError::TimedOut);
  EXPECT_EQ(client.ReplyText(), u"Connection is timed out");
  // Two or more tasks within the one-second wait show that the queue was being served all along,
  // not blocked by the connect.
  EXPECT_GE(otherTasks.Count(), 2);
  EXPECT_EQ(socket.State(), SocketState::Closed);
}

// A client dropped in the middle of an exchange closes its connection: its late reply and
// its time limits never reach the next client's exchange, and its completion never runs.
TEST_F(Win32SocketTest, DroppedClientLeavesNothingForTheNextOne) {
  // The times are chosen to overlap: the dropped client's reply and limits fall due at about 300
  // ms, while the next client is still waiting for its own reply at 800 ms. Anything left over
  // would strike in the middle of that wait.
  service.Script({Reply::Late(300ms, "[]"), Reply::Late(800ms, Results)});
  bool completed = false;
  {
    ConexionHttp::HttpClient dropped(socket, pump);
    dropped.Exchange({.url = T(service.Url()), .connectLimit = 300ms, .replyLimit = 300ms},
                     [&](const ConexionHttp::HttpResult&) { completed = true; });
    // Waits for the connection and then for the request, so that the drop at the end of this block
    // falls in the wait for the reply and not before it.
    PumpUntil(ConnectLimit, [&] { return dropped.LastResult().connected; });
    ASSERT_TRUE(service.WaitForRequests(1));
  }
  EXPECT_EQ(socket.State(), SocketState::Closed);
  ConexionHttp::HttpClient client(socket, pump);
  EXPECT_EQ(ToAnsi(Exchange(client, service.Url()).Results()), Results);
  // Checked after the second exchange, when the dropped client's 300 ms limits have long passed,
  // so a late completion would have shown.
  EXPECT_FALSE(completed);
}

TEST_F(Win32SocketTest, ResolvesHostNames) {
  service.Script({Reply::Answer(Results)});
  EventLog events(socket);
  socket.SetRemotePort(service.Port());
  socket.Connect(u"localhost");
  // A name needs a lookup first, and Connect returns while that is still running. The result comes
  // through the queue like the other events.
  EXPECT_EQ(socket.State(), SocketState::ResolvingHost);
  PumpUntil(10s, [&] { return !events.events.empty(); });
  EXPECT_EQ(events.events, (std::vector<std::string>{"connect"}));
  EXPECT_EQ(socket.State(), SocketState::Connected);
}

TEST_F(Win32SocketTest, SendsARequestLargerThanTheSocketsBuffers) {
  service.Script({Reply::Answer(Results)});
  ConexionHttp::HttpClient client(socket, pump);
  // At 3 MiB a non-blocking send cannot take everything at once, so the rest has to follow as the
  // buffers drain, with nothing lost or repeated.
  const std::string document(3 * 1024 * 1024, 'x');
  EXPECT_EQ(ToAnsi(Exchange(client, service.Url(), T("data=" + document + "&")).Results()),
            Results);
  ASSERT_TRUE(service.WaitForRequests(1));
  const std::string request = service.Requests().at(0);
  // The 4 skips the blank line's "\r\n\r\n", leaving the body alone to compare. The fields' final
  // "&" is missing from it here too.
  EXPECT_EQ(request.substr(request.find("\r\n\r\n") + 4), "data=" + document);
}

TEST_F(Win32SocketTest, ClosedConnectionDeliversNothingMore) {
  service.Script({Reply::Answer(Results)});
  EventLog events(socket);
  socket.SetRemotePort(service.Port());
  socket.Connect(u"127.0.0.1");
  PumpUntil(10s, [&] { return socket.State() == SocketState::Connected; });
  ASSERT_EQ(socket.State(), SocketState::Connected);
  socket.SendData(u"POST / HTTP/1.0\r\n\r\n");
  ASSERT_TRUE(service.WaitForRequests(1));
  // The reply is on its way or queued already; closing now drops it with its events.
  Sleep(200);
  socket.Close();
  EXPECT_EQ(socket.State(), SocketState::Closed);
  EXPECT_EQ(socket.GetData(100), u"");
  // The condition never holds, so this pumps for the full 500 ms and gives any notification still
  // queued for the closed socket its chance to come through.
  PumpUntil(500ms, [] { return false; });
  // Neither data nor close follows: closing from this side raises no close event.
  EXPECT_EQ(events.events, (std::vector<std::string>{"connect"}));
}

TEST_F(Win32SocketTest, SendingWithoutAConnectionIsAWrongStateError) {
  // Misuse is thrown straight from the call, unlike connection failures, which arrive later as
  // OnError. Catching it by hand lets the test check both number and source.
  try {
    socket.SendData(u"x");
    FAIL() << "no error";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.Number(), 40006);
    EXPECT_EQ(error.Source(), u"Winsock");
  }
}

} // namespace
