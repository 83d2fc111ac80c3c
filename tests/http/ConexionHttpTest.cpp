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
      ADD_FAILURE() << "not connected: " << ToUtf8(ConexionHttp::ReplyText());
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

TEST(FindReplyArray, ReadsTheResultsArrayAsJson) {
  using ConexionHttp::ArrayExtent;
  const struct {
    const char* name;
    Text body;
    ArrayExtent extent;
    Text text;
  } rows[] = {
      {"array of objects", u"[{\"a\":1},{\"b\":2}]", ArrayExtent::Whole, u"[{\"a\":1},{\"b\":2}]"},
      {"empty array", u"[]", ArrayExtent::Whole, u"[]"},
      {"blanks inside the opening", u"[ \r\n\t{\"a\":1}\n]", ArrayExtent::Whole,
       u"[ \r\n\t{\"a\":1}\n]"},
      {"text after the array is left", u"[{}] [{\"b\":1}]", ArrayExtent::Whole, u"[{}]"},
      {"closing bracket in a string", u"[{\"m\":\"Campo [rfc] invalido\"},{\"c\":\"A\"}]",
       ArrayExtent::Whole, u"[{\"m\":\"Campo [rfc] invalido\"},{\"c\":\"A\"}]"},
      {"escaped quotation mark keeps the string open",
       u"[{\"m\":\"dice \\\"]\\\" y \\\\\"},{\"c\":\"]\"}]", ArrayExtent::Whole,
       u"[{\"m\":\"dice \\\"]\\\" y \\\\\"},{\"c\":\"]\"}]"},
      {"nested arrays and objects", u"[{\"l\":[1,[2]],\"o\":{\"p\":[]}}]x", ArrayExtent::Whole,
       u"[{\"l\":[1,[2]],\"o\":{\"p\":[]}}]"},
      {"brackets not followed by an object are passed over",
       u"Warning: key [\"rfc\"] [1] [ x\n[{\"c\":\"A\"}]", ArrayExtent::Whole, u"[{\"c\":\"A\"}]"},
      {"cut inside a string", u"[{\"m\":\"abc]", ArrayExtent::CutOff, u"[{\"m\":\"abc]"},
      {"cut after an object", u"x[{\"a\":1},", ArrayExtent::CutOff, u"[{\"a\":1},"},
      {"no opening bracket", u"{\"a\":1}", ArrayExtent::Absent, u""},
      {"only arrays of other values", u"[1,2] [\"a\"]", ArrayExtent::Absent, u""},
      {"opening bracket at the very end", u"x[", ArrayExtent::Absent, u""},
      {"empty body", u"", ArrayExtent::Absent, u""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const ConexionHttp::ReplyArray array = ConexionHttp::FindReplyArray(row.body);
    EXPECT_EQ(array.extent, row.extent);
    EXPECT_EQ(array.text, row.text);
  }
}

TEST(ExtractReplyArray, GivesTheWholeArrayOrFails) {
  EXPECT_EQ(ConexionHttp::ExtractReplyArray(u"<b>[\"x\"]</b>[{\"a\":\"]\"}]"), u"[{\"a\":\"]\"}]");
  for (const Text& chunk : {Text(u"HTTP/1.0 200 OK\r\n\r\n{}"), Text(u"[{\"a\":1"), Text()}) {
    SCOPED_TRACE(ToUtf8(chunk));
    try {
      ConexionHttp::ExtractReplyArray(chunk);
      ADD_FAILURE() << "no error raised";
    } catch (const RuntimeError& error) {
      EXPECT_EQ(error.Number(), ErrorNumber::InvalidCall);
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
  // A URL port is used only with the schemes "http" and "https"; otherwise port 80 (443
  // for https), where nothing listens here, so those attempts are refused.
  const std::string port = std::to_string(service.Port());
  const uint16_t closed = ServiceDouble::ClosedPort();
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
      {"https without a port", "https://127.0.0.1/a", 443, false},
      {"https with a port", "https://127.0.0.1:" + std::to_string(closed) + "/a", closed, false},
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
      {"capital https", "HTTPS://127.0.0.1/a", ConexionHttp::InvalidSchemeText},
      {"scheme found inside the query", "srv/p?u=http://x", ConexionHttp::InvalidSchemeText},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A connection that has failed is still open as far as the socket is concerned.
    socket.Connect(T("127.0.0.1"));
    ConexionHttp::SocketConnected = true;
    try {
      ConexionHttp::HttpConnect(socket, pump, T(row.url), ConnectLimit);
      ADD_FAILURE() << "no error raised";
    } catch (const RuntimeError& error) {
      EXPECT_EQ(error.Description(), row.description);
    }
    EXPECT_EQ(socket.State(), SocketState::Closed);
    EXPECT_FALSE(ConexionHttp::SocketConnected);
    EXPECT_EQ(ConexionHttp::ReplyText(), u"");
  }
}

TEST(ConexionHttpExchange, ReadsTheReplyHoweverItArrives) {
  const std::string array = Results;
  const std::string refusal = R"([{"exito":0,"folio":"F0","codigo":"A0","mensaje":"Campo [rfc] )"
                              R"(invalido"},{"exito":1,"folio":"F1","codigo":"A1"}])";
  const std::string warning = "<br />\n<b>Warning</b>:  Undefined array key [\"rfc\"] in "
                              "<b>/srv/sinc_ticket.php</b> on line <b>12</b><br />\n";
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
      {"brackets in a header before the array",
       Reply::Chunks({"HTTP/1.0 200 OK\r\nX-Range: ][{\r\n\r\n", array}), array},
      {"closing bracket inside a message", Reply::Answer(refusal), refusal},
      {"warning with brackets printed before the array", Reply::Answer(warning + array), array},
      {"late reply", Reply::Late(500ms, array), array},
      {"empty array", Reply::Answer("[]"), "[]"},
      {"other 2xx status", Reply::Answer(array, "201 Created"), array},
      // The server answered whole and then closed abortively; the answer stands.
      {"reset after the whole reply", Reply::ResetAfter(Reply::HttpResponse(array)), array},
      // Every byte the Content-Length announced is in: the reply is whole without the close.
      {"whole reply from a server that never closes", Reply::NeverClose(Reply::HttpResponse(array)),
       array},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    HttpFixture fresh;
    fresh.service.Script({row.reply});
    const ConexionHttp::HttpResult result =
        ConexionHttp::HttpExchange(fresh.socket, fresh.pump, T(fresh.service.Url()), u"data=[]&",
                                   u"POST", ConnectLimit, ReplyLimit);
    EXPECT_EQ(result.Outcome(), ConexionHttp::ReplyOutcome::Results);
    EXPECT_EQ(ToUtf8(result.Results()), row.expected);
    EXPECT_EQ(ConexionHttp::ReplyText(), result.Results());
    EXPECT_EQ(fresh.socket.State(), SocketState::Closed);
    EXPECT_EQ(fresh.LoggedMessages(), std::vector<std::string>{});
  }
}

// The thin front gives what the result says: the array to use, or nothing.
TEST_F(ConexionHttpTest, SendRequestReturnsTheResultsOrNothing) {
  service.Script({Reply::Answer(Results), Reply::Garbage()});
  EXPECT_EQ(ToUtf8(Exchange(service.Url())), Results);
  EXPECT_EQ(Exchange(service.Url()), u"");
  EXPECT_EQ(ConexionHttp::ReplyText(), u"");
}

TEST(ConexionHttpExchange, TellsWhyAReplyHasNoResultsToUse) {
  using ConexionHttp::ReplyOutcome;
  const std::string htmlBody = "<html>\r\n<body>" + std::string(300, 'x');
  const struct {
    const char* name;
    Reply reply;
    std::chrono::milliseconds replyLimit;
    ReplyOutcome outcome;
    int16_t socketError;
    std::string statusLine;
    std::string bodyStart; // the first 40 characters
  } rows[] = {
      {"reset inside the array", Reply::ResetAfter(Headers() + "[{\"exito\":1"), ReplyLimit,
       ReplyOutcome::SocketError, 10054, "HTTP/1.0 200 OK", "[{\"exito\":1"},
      // Without a Content-Length only the close tells that the service has finished, so an
      // array followed by a time-out is no use.
      {"server that never closes", Reply::NeverClose(Headers() + Results), 1s,
       ReplyOutcome::SocketError, 10060, "HTTP/1.0 200 OK", Results.substr(0, 40)},
      {"garbage without brackets", Reply::Garbage(), ReplyLimit, ReplyOutcome::NoResults, 0,
       "HTTP/1.0 200 OK", "{\"error\":\"servicio no disponible\"} <html"},
      {"error status carrying a results array", Reply::Answer(Results, "500 Internal Server Error"),
       ReplyLimit, ReplyOutcome::NotSuccess, 0, "HTTP/1.0 500 Internal Server Error",
       Results.substr(0, 40)},
      {"error page on one line",
       Reply::Chunks({"HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\n\r\n", htmlBody}),
       ReplyLimit, ReplyOutcome::NotSuccess, 0, "HTTP/1.1 404 Not Found",
       ("<html>  <body>" + std::string(300, 'x')).substr(0, 40)},
      {"no status line", Reply::Chunks({Results}), ReplyLimit, ReplyOutcome::NotSuccess, 0,
       Results.substr(0, 200), ""},
      {"headers ending in bare line feeds", Reply::Chunks({"HTTP/1.0 200 Si\nA: b\n\nnada"}),
       ReplyLimit, ReplyOutcome::NoResults, 0, "HTTP/1.0 200 Si", "nada"},
      {"cut inside the array", Reply::Chunks({Headers() + "[{\"exito\":1,\"mensaje\":\"a]"}),
       ReplyLimit, ReplyOutcome::CutOff, 0, "HTTP/1.0 200 OK", "[{\"exito\":1,\"mensaje\":\"a]"},
      {"cut inside the headers", Reply::Chunks({"HTTP/1.0 200 OK\r\nContent-Le"}), ReplyLimit,
       ReplyOutcome::CutOff, 0, "HTTP/1.0 200 OK", ""},
      {"closed without a word", Reply::Silent(), ReplyLimit, ReplyOutcome::NoAnswer, 0, "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    HttpFixture fresh;
    fresh.service.Script({row.reply});
    const ConexionHttp::HttpResult result =
        ConexionHttp::HttpExchange(fresh.socket, fresh.pump, T(fresh.service.Url()), u"data=[]&",
                                   u"POST", ConnectLimit, row.replyLimit);
    EXPECT_TRUE(result.connected);
    EXPECT_EQ(result.Outcome(), row.outcome);
    EXPECT_EQ(result.Results(), u"");
    EXPECT_EQ(result.socketError, row.socketError);
    EXPECT_EQ(ToUtf8(result.statusLine), row.statusLine);
    EXPECT_EQ(ToUtf8(result.BodyStart(40)), row.bodyStart);
    EXPECT_EQ(ConexionHttp::ReplyText(), result.socketErrorText);
    EXPECT_EQ(fresh.socket.State(), SocketState::Closed);
    EXPECT_EQ(fresh.LoggedMessages(), std::vector<std::string>{})
        << "the transport's handlers did not fail; the cycle writes the line";
  }
}

TEST(HttpResult, ReadsTheStatusCode) {
  const struct {
    const char* name;
    Text statusLine;
    int code;
  } rows[] = {
      {"ok", u"HTTP/1.0 200 OK", 200},
      {"no reason", u"HTTP/1.1 204", 204},
      {"server error", u"HTTP/1.1 500 Internal Server Error", 500},
      {"not http", u"ICY 200 OK", 0},
      {"code too long", u"HTTP/1.0 2000 OK", 0},
      {"code not numeric", u"HTTP/1.0 2x0 OK", 0},
      {"empty", u"", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ConexionHttp::HttpResult result;
    result.statusLine = row.statusLine;
    EXPECT_EQ(result.StatusCode(), row.code);
    EXPECT_EQ(result.IsSuccess(), row.code / 100 == 2);
  }
}

TEST_F(ConexionHttpTest, RefusedConnectionReportsTheSocketError) {
  const std::string url = "http://127.0.0.1:" + std::to_string(ServiceDouble::ClosedPort()) + "/";
  EXPECT_FALSE(ConexionHttp::HttpConnect(socket, pump, T(url), ConnectLimit));
  EXPECT_EQ(ConexionHttp::ReplyText(), u"Connection is forcefully rejected");
  EXPECT_FALSE(ConexionHttp::LastResult().connected);
  EXPECT_EQ(ConexionHttp::LastResult().socketError, 10061);
  EXPECT_EQ(socket.State(), SocketState::Closed);
  // The error handler itself succeeded, so it wrote nothing; the cycle logs the description.
  EXPECT_EQ(CountLogged("Error desconocido en Winsock_Error(10061):Connection is forcefully "
                        "rejected"),
            0u);
}

TEST_F(ConexionHttpTest, ConnectWaitEndsAtItsLimit) {
  const support::StalledListener stalled;
  const std::string url = "http://127.0.0.1:" + std::to_string(stalled.Port()) + "/";
  EXPECT_FALSE(ConexionHttp::HttpConnect(socket, pump, T(url), 1s));
  EXPECT_EQ(ConexionHttp::ReplyText(), u"Connection is timed out");
  EXPECT_EQ(socket.State(), SocketState::Closed);
  EXPECT_EQ(CountLogged("Error desconocido en Winsock_Error(10060):Connection is timed out"), 0u);
}

TEST_F(ConexionHttpTest, ConnectedSocketIsReusedWithoutLookingAtTheUrl) {
  service.Script({Reply::NeverClose("")});
  ASSERT_TRUE(ConexionHttp::HttpConnect(socket, pump, T(service.Url()), ConnectLimit));
  ConexionHttp::SocketConnected = false;

  EXPECT_TRUE(ConexionHttp::HttpConnect(socket, pump, u"ftp:///not-a-url", ConnectLimit));
  EXPECT_TRUE(ConexionHttp::SocketConnected);
  EXPECT_TRUE(ConexionHttp::LastResult().connected);
  EXPECT_EQ(ConexionHttp::ReplyText(), u"");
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
  EXPECT_EQ(ConexionHttp::ReplyText(), u"No buffer space is available");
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
