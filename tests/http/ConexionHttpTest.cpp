#include "http/ConexionHttp.h"

#include "HttpFixture.h"
#include "base/RuntimeError.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using platform::SocketState;
using support::Reply;
using support::ServiceDouble;

namespace {

constexpr const char* DataArrivalLine = "Error desconocido en Winsock_DataArrival";

// Limits short enough for a test and long enough for a loaded sanitizer run.
constexpr auto ConnectLimit = 10s;
constexpr auto ReplyLimit = 10s;

const std::string Results = R"([{"exito":1,"folio":"F1","codigo":"A1","mensaje":""}])";

std::string Headers() {
  return "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n";
}

class ConexionHttpTest : public ::testing::Test, public HttpFixture {
protected:
  // One whole exchange, the way the sync cycle makes it.
  Text Exchange(const std::string& url, const Text& fields = u"data=[]&",
                std::chrono::milliseconds replyLimit = ReplyLimit) {
    if (!ConexionHttp::HttpConnect(socket, pump, T(url), ConnectLimit)) {
      ADD_FAILURE() << "not connected: " << ToUtf8(ConexionHttp::ReplyText);
      return Text();
    }
    return ConexionHttp::HttpSendRequest(socket, pump, T(url), fields, u"POST", replyLimit);
  }
};

TEST(AddFormField, AppendsTheEncodedNameAndValueAndAnAmpersand) {
  const struct {
    const char* name;
    Text fields;
    Text fieldName;
    Text value;
    Text expected;
  } rows[] = {
      {"empty name leaves the fields", u"a=1&", u"", u"2", u"a=1&"},
      {"empty value leaves the fields", u"a=1&", u"b", u"", u"a=1&"},
      {"first field", u"", u"a", u"1", u"a=1&"},
      {"second field", u"a=1&", u"b", u"2", u"a=1&b=2&"},
      {"name and value are form-encoded", u"", u"da ta", u"x y+%=&é",
       u"da%20ta=x%20y%2B%25%3D%26%E9&"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ConexionHttp::AddFormField(row.fields, row.fieldName, row.value), row.expected);
  }
}

TEST(ExtractReplyArray, CutsFromTheFirstOpeningToTheFirstClosingBracket) {
  const struct {
    const char* name;
    Text chunk;
    Text expected;
  } rows[] = {
      {"array after headers", u"HTTP/1.0 200 OK\r\n\r\n[{\"a\":1}]", u"[{\"a\":1}]"},
      {"nested array cut at the first closing", u"x[[1],[2]]", u"[[1]"},
      {"opening at the start without closing", u"[{\"a\":1", u""},
      {"closing just before the opening", u"][", u""},
      {"empty array", u"[]", u"[]"},
      {"array beyond position 32767 of a long reply", Text(40000, u' ') + u"[1]", u"[1]"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ConexionHttp::ExtractReplyArray(row.chunk), row.expected);
  }
}

TEST(ExtractReplyArray, FailsWithoutAUsableBracketedPart) {
  const struct {
    const char* name;
    Text chunk;
    int32_t number;
  } rows[] = {
      {"no opening bracket", u"HTTP/1.0 200 OK\r\n\r\n{\"a\":1}", ErrorNumber::InvalidCall},
      {"empty chunk", u"", ErrorNumber::InvalidCall},
      {"opening further in without closing", u"xx[1", ErrorNumber::InvalidCall},
      {"closing well before the opening", u"]x[", ErrorNumber::InvalidCall},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    try {
      ConexionHttp::ExtractReplyArray(row.chunk);
      ADD_FAILURE() << "no error raised";
    } catch (const RuntimeError& error) {
      EXPECT_EQ(error.Number(), row.number);
    }
  }
}

TEST_F(ConexionHttpTest, SendsTheRequestByteForByte) {
  const Text document = u"{\"Tickets\":[{\"Nombre\":\"Café\"}]}";
  const std::string encodedDocument =
      "%7B%22Tickets%22%3A%5B%7B%22Nombre%22%3A%22Caf%E9%22%7D%5D%7D";
  const std::string port = std::to_string(service.Port());
  const struct {
    const char* name;
    std::string url;
    Text fields;
    Text method;
    std::string expected;
  } rows[] = {
      {"the sync cycle's post", "http://127.0.0.1:" + port + "/sinc_ticket.php",
       ConexionHttp::AddFormField(u"", u"data", document), u"POST",
       "POST /sinc_ticket.php HTTP/1.0\r\nHost: 127.0.0.1\r\n"
       "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 66\r\n\r\ndata=" +
           encodedDocument},
      {"query is not sent", "http://127.0.0.1:" + port + "/a/b.php?x=1&y=2", u"a=1&b=2&", u"POST",
       "POST /a/b.php HTTP/1.0\r\nHost: 127.0.0.1\r\n"
       "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 7\r\n\r\na=1&b=2"},
      {"get has no entity headers", "http://127.0.0.1:" + port + "/", u"a=1&", u"GET",
       "GET / HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\na=1"},
      {"method compared case-sensitively", "http://127.0.0.1:" + port + "/", u"a=1&", u"get",
       "get / HTTP/1.0\r\nHost: 127.0.0.1\r\n"
       "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 3\r\n\r\na=1"},
  };
  size_t connection = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(ConexionHttp::HttpConnect(socket, pump, T(row.url), ConnectLimit));
    ConexionHttp::HttpSendRequest(socket, pump, T(row.url), row.fields, row.method, ReplyLimit);
    ASSERT_TRUE(service.WaitForRequests(++connection));
    EXPECT_EQ(service.Requests().at(connection - 1), row.expected);
  }
}

TEST_F(ConexionHttpTest, ConnectsToThePortTheUrlChooses) {
  // A URL port is used only with the scheme "http"; otherwise port 80, where nothing
  // listens here, so those attempts are refused.
  const std::string port = std::to_string(service.Port());
  const struct {
    const char* name;
    std::string url;
    int32_t remotePort;
    bool connected;
  } rows[] = {
      {"http with a port", "http://127.0.0.1:" + port + "/a", service.Port(), true},
      {"host name", "http://localhost:" + port + "/a", service.Port(), true},
      {"http without a port", "http://127.0.0.1/a", 80, false},
      {"no scheme ignores the port", "127.0.0.1:" + port + "/a", 80, false},
      {"negative port", "http://127.0.0.1:-5/a", 80, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ConexionHttp::HttpConnect(socket, pump, T(row.url), ConnectLimit), row.connected);
    EXPECT_EQ(socket.RemotePort(), row.remotePort);
    socket.Close();
  }
}

TEST_F(ConexionHttpTest, RejectsUnusableUrlsAfterClosingTheSocket) {
  const struct {
    const char* name;
    std::string url;
    const char16_t* description;
  } rows[] = {
      {"empty url", "", ConexionHttp::InvalidHostText},
      {"empty host", "http:///a", ConexionHttp::InvalidHostText},
      {"empty host wins over a bad scheme", "ftp:///a", ConexionHttp::InvalidHostText},
      {"capital scheme", "HTTP://127.0.0.1/a", ConexionHttp::InvalidSchemeText},
      {"https", "https://127.0.0.1/a", ConexionHttp::InvalidSchemeText},
      {"scheme found inside the query", "srv/p?u=http://x", ConexionHttp::InvalidSchemeText},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A connection that has failed is still open as far as the socket is concerned.
    socket.Connect(T("127.0.0.1"));
    ConexionHttp::SocketConnected = true;
    ConexionHttp::ReplyText = u"old";
    try {
      ConexionHttp::HttpConnect(socket, pump, T(row.url), ConnectLimit);
      ADD_FAILURE() << "no error raised";
    } catch (const RuntimeError& error) {
      EXPECT_EQ(error.Description(), row.description);
    }
    EXPECT_EQ(socket.State(), SocketState::Closed);
    EXPECT_FALSE(ConexionHttp::SocketConnected);
    EXPECT_EQ(ConexionHttp::ReplyText, u"");
  }
}

TEST(ConexionHttpExchange, ReadsTheReplyHoweverItArrives) {
  const std::string array = Results;
  const struct {
    const char* name;
    Reply reply;
    std::string expected;
  } rows[] = {
      {"one piece", Reply::Answer(array), array},
      {"headers then body", Reply::Chunks({Headers(), array}), array},
      {"array split in two", Reply::Chunks({Headers() + array.substr(0, 20), array.substr(20)}),
       array},
      {"array in many small pieces",
       Reply::Chunks({Headers() + "[", "{\"exito\":1,", "\"codigo\":\"A1\"}", "]"}, 100ms),
       R"([{"exito":1,"codigo":"A1"}])"},
      {"closing bracket in a header before the array",
       Reply::Chunks({"HTTP/1.0 200 OK\r\nX-Range: ]\r\n\r\n", array}), array},
      {"late reply", Reply::Late(500ms, array), array},
      {"empty array", Reply::Answer("[]"), "[]"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    HttpFixture fresh;
    fresh.service.Script({row.reply});
    const std::string url = fresh.service.Url();
    ASSERT_TRUE(ConexionHttp::HttpConnect(fresh.socket, fresh.pump, T(url), ConnectLimit));
    const Text reply = ConexionHttp::HttpSendRequest(fresh.socket, fresh.pump, T(url), u"data=[]&",
                                                     u"POST", ReplyLimit);
    EXPECT_EQ(ToUtf8(reply), row.expected);
    EXPECT_EQ(ConexionHttp::ReplyText, reply);
    EXPECT_EQ(fresh.socket.State(), SocketState::Closed);
    EXPECT_FALSE(ConexionHttp::SocketConnected);
    // Arrivals that do not yet hold the whole array are the normal course of a reply.
    EXPECT_EQ(fresh.CountLogged(DataArrivalLine), 0u);
  }
}

TEST(ConexionHttpExchange, EndsTheExchangeWithoutAReplyOnFailure) {
  const std::string htmlBody = "<html>\r\n<body>" + std::string(300, 'x');
  const struct {
    const char* name;
    Reply reply;
    std::chrono::milliseconds replyLimit;
    std::string replyText; // the socket error's description, if one ended the exchange
    int16_t socketError;
    std::string statusLine;
    std::string bodyStart;
  } rows[] = {
      {"reset during the reply", Reply::ResetAfter(Headers() + "[{\"exito\":1"), ReplyLimit,
       "The connection is reset by remote side", 10054, "HTTP/1.0 200 OK", "[{\"exito\":1"},
      // A whole reply is no use when the connection then times out: the service may not
      // have finished.
      {"server that never closes", Reply::NeverClose(Reply::HttpResponse(Results)), 1s,
       "Connection is timed out", 10060, "HTTP/1.0 200 OK", Results},
      {"garbage without brackets", Reply::Garbage(), ReplyLimit, "", 0, "HTTP/1.0 200 OK",
       "{\"error\":\"servicio no disponible\"} <html>502 Bad Gateway</html>"},
      {"error page, on one line and cut at 200 characters",
       Reply::Chunks(
           {"HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/html\r\n\r\n", htmlBody}),
       ReplyLimit, "", 0, "HTTP/1.1 500 Internal Server Error",
       ("<html>  <body>" + std::string(300, 'x')).substr(0, 200)},
      {"headers ending in bare line feeds", Reply::Chunks({"HTTP/1.0 404 No\nA: b\n\nnada"}),
       ReplyLimit, "", 0, "HTTP/1.0 404 No", "nada"},
      {"cut inside the headers", Reply::Chunks({"HTTP/1.0 200 OK\r\nContent-Le"}), ReplyLimit, "",
       0, "HTTP/1.0 200 OK", ""},
      {"closed without a word", Reply::Silent(), ReplyLimit, "", 0, "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    HttpFixture fresh;
    fresh.service.Script({row.reply});
    const std::string url = fresh.service.Url();
    ASSERT_TRUE(ConexionHttp::HttpConnect(fresh.socket, fresh.pump, T(url), ConnectLimit));
    const Text reply = ConexionHttp::HttpSendRequest(fresh.socket, fresh.pump, T(url), u"data=[]&",
                                                     u"POST", row.replyLimit);
    EXPECT_EQ(reply, u"");
    EXPECT_EQ(ToUtf8(ConexionHttp::ReplyText), row.replyText);
    EXPECT_EQ(ConexionHttp::SocketErrorNumber, row.socketError);
    EXPECT_EQ(ToUtf8(ConexionHttp::ReceivedStatusLine), row.statusLine);
    EXPECT_EQ(ToUtf8(ConexionHttp::ReceivedBodyStart), row.bodyStart);
    EXPECT_EQ(fresh.socket.State(), SocketState::Closed);
    EXPECT_EQ(fresh.LoggedMessages(), std::vector<std::string>{})
        << "the transport's handlers did not fail; the cycle writes the line";
  }
}

TEST_F(ConexionHttpTest, RefusedConnectionReportsTheSocketError) {
  const std::string url = "http://127.0.0.1:" + std::to_string(ServiceDouble::ClosedPort()) + "/";
  EXPECT_FALSE(ConexionHttp::HttpConnect(socket, pump, T(url), ConnectLimit));
  EXPECT_EQ(ConexionHttp::ReplyText, u"Connection is forcefully rejected");
  EXPECT_EQ(socket.State(), SocketState::Closed);
  // The error handler itself succeeded, so it wrote nothing; the cycle logs ReplyText.
  EXPECT_EQ(CountLogged("Error desconocido en Winsock_Error(10061):Connection is forcefully "
                        "rejected"),
            0u);
}

TEST_F(ConexionHttpTest, ConnectWaitEndsAtItsLimit) {
  const support::StalledListener stalled;
  const std::string url = "http://127.0.0.1:" + std::to_string(stalled.Port()) + "/";
  EXPECT_FALSE(ConexionHttp::HttpConnect(socket, pump, T(url), 1s));
  EXPECT_EQ(ConexionHttp::ReplyText, u"Connection is timed out");
  EXPECT_EQ(socket.State(), SocketState::Closed);
  EXPECT_EQ(CountLogged("Error desconocido en Winsock_Error(10060):Connection is timed out"), 0u);
}

TEST_F(ConexionHttpTest, ConnectedSocketIsReusedWithoutLookingAtTheUrl) {
  service.Script({Reply::NeverClose("")});
  ASSERT_TRUE(ConexionHttp::HttpConnect(socket, pump, T(service.Url()), ConnectLimit));
  ConexionHttp::ReplyText = u"old";
  ConexionHttp::SocketConnected = false;

  EXPECT_TRUE(ConexionHttp::HttpConnect(socket, pump, u"ftp:///not-a-url", ConnectLimit));
  EXPECT_TRUE(ConexionHttp::SocketConnected);
  EXPECT_EQ(ConexionHttp::ReplyText, u"");
  EXPECT_EQ(socket.State(), SocketState::Connected);
  ASSERT_TRUE(service.WaitForConnections(1));
  EXPECT_EQ(service.Connections(), 1u);
}

TEST_F(ConexionHttpTest, NextExchangeNeverSeesThePreviousOnesBytes) {
  // The first reply leaves an array open; the second brings a "]" that would complete it
  // if the data of the two exchanges were joined.
  service.Script({Reply::Chunks({Headers() + "[{\"exito\":1"}), Reply::Answer("]"),
                  Reply::Answer(Results), Reply::Garbage()});
  EXPECT_EQ(Exchange(service.Url()), u"");
  EXPECT_EQ(Exchange(service.Url()), u"");
  EXPECT_EQ(ToUtf8(Exchange(service.Url())), Results);
  EXPECT_EQ(Exchange(service.Url()), u"");
}

TEST_F(ConexionHttpTest, ReplyBeyondTheReceiveLimitEndsTheExchange) {
  service.Script({Reply::NeverClose(Headers() + std::string(ConexionHttp::ReceiveLimit + 1, 'x'))});
  EXPECT_EQ(Exchange(service.Url()), u"");
  EXPECT_EQ(ConexionHttp::ReplyText, u"No buffer space is available");
  EXPECT_EQ(socket.State(), SocketState::Closed);
  EXPECT_EQ(CountLogged("Error desconocido en Winsock_Error(10055):No buffer space is available"),
            0u);
}

TEST_F(ConexionHttpTest, WaitsLetTheWindowsOtherEventsThrough) {
  // The window's timer keeps ticking while an exchange waits for a late reply.
  service.Script({Reply::Late(600ms, Results)});
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(50);
  EXPECT_EQ(ToUtf8(Exchange(service.Url())), Results);
  EXPECT_GE(ticks, 3);
}

} // namespace
