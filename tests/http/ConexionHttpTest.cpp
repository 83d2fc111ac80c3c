/*
 * Drives the HTTP client against a scripted local service and checks the bytes sent, the reply
 * read and the way an exchange ends. An exchange connects if the socket is not yet connected,
 * sends the request, gathers the reply until its end, an error or a time limit, and then hands an
 * HttpResult to its completion from the event loop. The client allows one exchange at a time and
 * borrows its socket, which can outlive it. Tests therefore have to run the event pump before they
 * look at a result. Tests that need a clean service, socket and log per row build their own
 * HttpFixture.
 */
#include "http/ConexionHttp.h"

#include "HttpFixture.h"
#include "base/RuntimeError.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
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

// There is no Content-Length here, so a reply built on these headers is finished only when the
// service closes the connection. Tests of cut replies and time-outs depend on that.
std::string Headers() {
  return "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n";
}

// HttpFixture supplies the service, pump, socket, client and log, and is also usable without
// GoogleTest: the tests that declare a local HttpFixture do so to start each row from nothing.
class ConexionHttpTest : public ::testing::Test, public HttpFixture {
protected:
  // One whole exchange, the way the sync cycle makes it.
  ConexionHttp::HttpResult Post(const std::string& url, const Text& fields = u"data=[]&",
                                std::chrono::milliseconds replyLimit = ReplyLimit) {
    // The method is left at its default, which is POST, as the requests recorded further down
    // show.
    return Exchange(
        {.url = T(url), .fields = fields, .connectLimit = ConnectLimit, .replyLimit = replyLimit});
  }
};

// An empty value drops the whole field instead of adding "b=". A blank becomes %20 and not a plus
// sign, and é becomes the single byte %E9, not the two bytes of UTF-8. The ampersand after the
// last field stays here; it is taken off when the request is sent.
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
    // Whole ends the text at the matching bracket, CutOff gives what there is from the opening
    // bracket on, and Absent gives no text.
    EXPECT_EQ(array.extent, row.extent);
    EXPECT_EQ(array.text, row.text);
  }
}

// The array ["x"] is passed over and the bracket inside "]" does not end the real one. An absent
// array, one cut off and an empty chunk raise the same error number, so a caller cannot tell them
// apart by it.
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

// The length is counted on the encoded body without its last ampersand: "data=" is 5 bytes and the
// document 61, which gives 66, and a=1&b=2& is sent as 7 bytes. Host carries no port, and the
// query is left out of the request line. GET drops the entity headers but still sends the fields
// after the blank line, and "get" is not taken for GET.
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
  // The service keeps the requests of earlier rows, so this running count tells both how many to
  // wait for and which one belongs to the row.
  size_t connection = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Exchange({.url = T(row.url), .fields = row.fields, .method = row.method});
    ASSERT_TRUE(service.WaitForRequests(++connection));
    EXPECT_EQ(service.Requests().at(connection - 1), row.expected);
  }
}

TEST_F(ConexionHttpTest, ConnectsToThePortTheUrlChooses) {
  // A URL port is used only with the schemes "http" and "https"; otherwise port 80 (443
  // for https), where nothing listens here, so those attempts are refused.
  const std::string port = std::to_string(service.Port());
  // A port with no listener lets the https row show that the URL's port is used, without a server
  // behind it: the attempt is refused, yet the socket keeps the number it tried.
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
    EXPECT_EQ(Post(row.url).connected, row.connected);
    // The remote port stays readable after the exchange has ended, also when the connection
    // failed.
    EXPECT_EQ(socket.RemotePort(), row.remotePort);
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
  // Counted across the rows and compared only after a later exchange has run the event loop, so a
  // completion still queued by a rejected URL would have had its chance to run.
  int completions = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A connection still being made, which a rejected URL closes too.
    socket.Connect(T("127.0.0.1"));
    try {
      client.Exchange({.url = T(row.url)}, [&](const ConexionHttp::HttpResult&) { ++completions; });
      ADD_FAILURE() << "no error raised";
    } catch (const RuntimeError& error) {
      EXPECT_EQ(error.Number(), ErrorNumber::InvalidCall);
      EXPECT_EQ(error.Description(), row.description);
    }
    EXPECT_EQ(socket.State(), SocketState::Closed);
    // A client left busy here would refuse the next row's exchange.
    EXPECT_FALSE(client.Busy());
    EXPECT_EQ(client.ReplyText(), u"");
  }
  // Nothing was started: the next exchange is served, and no rejected one ever completes.
  EXPECT_EQ(Post(service.Url()).Results(), u"[]");
  EXPECT_EQ(completions, 0);
}

// The same results have to come out whatever the sizes and timing of the pieces. The split at 20
// falls right after "folio":, in the middle of an object. The X-Range header holds brackets and a
// brace, so the search for the array must begin after the headers and not at the first byte
// received.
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
    // A new fixture per row gives it its own log and service, so the check for an empty log covers
    // this row alone.
    HttpFixture fresh;
    fresh.service.Script({row.reply});
    const ConexionHttp::HttpResult result = fresh.Exchange({.url = T(fresh.service.Url()),
                                                            .fields = u"data=[]&",
                                                            .connectLimit = ConnectLimit,
                                                            .replyLimit = ReplyLimit});
    EXPECT_EQ(result.Outcome(), ConexionHttp::ReplyOutcome::Results);
    EXPECT_EQ(ToUtf8(result.Results()), row.expected);
    // After a success the client's reply text is the array itself, without headers or any warning
    // printed before it.
    EXPECT_EQ(fresh.client.ReplyText(), result.Results());
    EXPECT_EQ(fresh.socket.State(), SocketState::Closed);
    EXPECT_EQ(fresh.LoggedMessages(), std::vector<std::string>{});
  }
}

// The outcome depends on more than the body: a socket error counts even after a 200 and a started
// array, and a status outside 2xx makes a complete array unusable. A reply cut inside its headers
// is CutOff, and one with no bytes at all is NoAnswer. Without a status line the first line
// received is reported in its place and the body stays empty.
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
    // Line breaks come out as blanks, one for each character: "<html>\r\n<body>" reads "<html>
    // <body>", which keeps the excerpt on one line.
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
    const ConexionHttp::HttpResult result = fresh.Exchange({.url = T(fresh.service.Url()),
                                                            .fields = u"data=[]&",
                                                            .connectLimit = ConnectLimit,
                                                            .replyLimit = row.replyLimit});
    EXPECT_TRUE(result.connected);
    EXPECT_EQ(result.Outcome(), row.outcome);
    // The results stay empty for each of these outcomes, so a caller that looks at nothing else
    // cannot take a partial array for an answer.
    EXPECT_EQ(result.Results(), u"");
    EXPECT_EQ(result.socketError, row.socketError);
    EXPECT_EQ(ToUtf8(result.statusLine), row.statusLine);
    EXPECT_EQ(ToUtf8(result.BodyStart(40)), row.bodyStart);
    // The reply text is the socket error's description, and therefore empty where the reply ended
    // without a socket error.
    EXPECT_EQ(fresh.client.ReplyText(), result.socketErrorText);
    EXPECT_EQ(fresh.socket.State(), SocketState::Closed);
    EXPECT_EQ(fresh.LoggedMessages(), std::vector<std::string>{})
        << "the transport's handlers did not fail; the cycle writes the line";
  }
}

// The code is read only after an HTTP version and must be three digits; ICY, 2000 and 2x0 give 0.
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
    // Integer division keeps the hundreds: 204 / 100 is 2 and counts as success, while the 0 of an
    // unreadable line does not.
    EXPECT_EQ(result.IsSuccess(), row.code / 100 == 2);
  }
}

// The two failures differ in how they end: a refusal comes at once from the other side, while the
// stalled listener never accepts and the one-second connect limit has to end the attempt. The
// numbers are the Winsock codes, 10061 for refused and 10060 for timed out, on whatever platform
// the socket runs.
TEST_F(ConexionHttpTest, ConnectionThatCannotBeMadeEndsWithTheSocketsError) {
  const support::StalledListener stalled;
  const struct {
    const char* name;
    uint16_t port;
    std::chrono::milliseconds connectLimit;
    int16_t error;
    Text description;
  } rows[] = {
      {"refused", ServiceDouble::ClosedPort(), ConnectLimit, 10061,
       u"Connection is forcefully rejected"},
      {"never accepted: the connect limit", stalled.Port(), 1s, 10060, u"Connection is timed out"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const ConexionHttp::HttpResult result =
        Exchange({.url = T("http://127.0.0.1:" + std::to_string(row.port) + "/"),
                  .connectLimit = row.connectLimit});
    EXPECT_FALSE(result.connected);
    EXPECT_EQ(result.socketError, row.error);
    EXPECT_EQ(result.socketErrorText, row.description);
    EXPECT_EQ(client.ReplyText(), row.description);
    EXPECT_EQ(socket.State(), SocketState::Closed);
  }
  // The error handler itself succeeded, so it wrote nothing; the cycle logs the description.
  EXPECT_EQ(LoggedMessages(), std::vector<std::string>{});
}

// On a socket that is already connected the URL is not validated: the same kind of URL that raises
// an error on an unconnected socket only decides what is sent. Without a host nothing goes out and
// the exchange still completes; with one, its path and host fill the request.
TEST_F(ConexionHttpTest, ConnectedSocketIsReusedWithoutLookingAtTheUrl) {
  service.Script({Reply::Answer(Results)});
  // The port has to be set before Connect, which takes only the host.
  socket.SetRemotePort(service.Port());
  socket.Connect(u"127.0.0.1");
  ASSERT_TRUE(support::ProcessEventsUntil(
      pump, [&] { return socket.State() == SocketState::Connected; }, ConnectLimit));

  // A URL without a host sends nothing and leaves the connection as it is.
  const ConexionHttp::HttpResult nothingSent = Exchange({.url = u"ftp:///not-a-url"});
  EXPECT_TRUE(nothingSent.connected);
  EXPECT_EQ(client.ReplyText(), u"");
  EXPECT_EQ(socket.State(), SocketState::Connected);

  // A URL this client would never connect to is still used for the request line and Host.
  const ConexionHttp::HttpResult answered = Exchange({.url = u"ftp://elsewhere/otro.php"});
  EXPECT_EQ(ToUtf8(answered.Results()), Results);
  ASSERT_TRUE(service.WaitForRequests(1));
  EXPECT_EQ(service.Requests().at(0), "POST /otro.php HTTP/1.0\r\nHost: elsewhere\r\n"
                                      "Content-Type: application/x-www-form-urlencoded\r\n"
                                      "Content-Length: 0\r\n\r\n");
  // One connection for both exchanges shows that the client did not reconnect to the host named in
  // the URL.
  EXPECT_EQ(service.Connections(), 1u);
}

// The scripted replies are used up in order, one for each exchange. The last one follows a success
// with a body that has no array, so results left over from the third exchange would show up there.
TEST_F(ConexionHttpTest, NextExchangeNeverSeesThePreviousOnesBytes) {
  // The first reply leaves an array open; the second brings a "]" that would complete it
  // if the data of the two exchanges were joined.
  service.Script({Reply::Chunks({Headers() + "[{\"exito\":1"}), Reply::Answer("]"),
                  Reply::Answer(Results), Reply::Garbage()});
  EXPECT_EQ(Post(service.Url()).Results(), u"");
  EXPECT_EQ(Post(service.Url()).Results(), u"");
  EXPECT_EQ(ToUtf8(Post(service.Url()).Results()), Results);
  EXPECT_EQ(Post(service.Url()).Results(), u"");
}

TEST_F(ConexionHttpTest, ReplyBeyondTheReceiveLimitEndsTheExchange) {
  // The service never closes, so without the receive limit this would end at the reply limit with
  // 10060. The 10055 expected below proves that the size ended it.
  service.Script({Reply::NeverClose(Headers() + std::string(ConexionHttp::ReceiveLimit + 1, 'x'))});
  const ConexionHttp::HttpResult result = Post(service.Url());
  EXPECT_EQ(result.Results(), u"");
  EXPECT_EQ(result.socketError, 10055);
  EXPECT_EQ(client.ReplyText(), u"No buffer space is available");
  EXPECT_EQ(socket.State(), SocketState::Closed);
  EXPECT_EQ(LoggedMessages(), std::vector<std::string>{});
}

// However an exchange ends, its completion runs once, from the event loop: the events that
// follow the end (a server's close after a time-out, its close after a whole reply) never
// complete it again.
TEST_F(ConexionHttpTest, CompletionRunsOnceAndNeverInsideExchange) {
  // This reply announces its length, so the exchange ends about 300 ms before the service closes,
  // and that close arrives when the exchange is already over.
  const std::string whole = Reply::HttpResponse(Results);
  const struct {
    const char* name;
    Reply reply;
    std::string url; // empty: the service's
    std::chrono::milliseconds replyLimit;
  } rows[] = {
      {"whole by its length, then the server closes", Reply().Send(whole).Pause(300ms).Close(), "",
       ReplyLimit},
      {"reply limit, then the server closes", Reply().Send(Headers()).Pause(600ms).Close(), "",
       300ms},
      {"refused", Reply::Answer(Results),
       "http://127.0.0.1:" + std::to_string(ServiceDouble::ClosedPort()) + "/", ReplyLimit},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    HttpFixture fresh;
    fresh.service.Script({row.reply});
    int completions = 0;
    fresh.client.Exchange({.url = T(row.url.empty() ? fresh.service.Url() : row.url),
                           .connectLimit = ConnectLimit,
                           .replyLimit = row.replyLimit},
                          [&](const ConexionHttp::HttpResult&) { ++completions; });
    // The count is still zero because the completion waits for the event loop, so a caller can
    // finish its own work after Exchange returns before the result arrives.
    EXPECT_EQ(completions, 0);
    EXPECT_TRUE(fresh.client.Busy());
    EXPECT_TRUE(support::ProcessEventsUntil(fresh.pump, [&] { return completions > 0; }));
    EXPECT_FALSE(fresh.client.Busy());
    // Past the server's close and any limit the exchange had armed.
    support::ProcessEventsUntil(
        fresh.pump, [] { return false; }, 1s);
    EXPECT_EQ(completions, 1);
  }
}

// The second call raises before it touches the socket: the first exchange still gets its reply,
// and the service sees a single connection. The refused call's completion must not run either, not
// even with an error.
TEST_F(ConexionHttpTest, StartingWhileBusyRaisesAndLeavesTheExchangeUnderWay) {
  service.Script({Reply::Late(300ms, Results)});
  // Empty until the completion runs, which makes it both the result and the sign to stop pumping.
  std::optional<ConexionHttp::HttpResult> first;
  client.Exchange({.url = T(service.Url())},
                  [&](const ConexionHttp::HttpResult& result) { first = result; });
  try {
    client.Exchange({.url = T(service.Url())}, [](const ConexionHttp::HttpResult&) {
      ADD_FAILURE() << "the refused exchange completed";
    });
    ADD_FAILURE() << "no error raised";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.Number(), ErrorNumber::InvalidCall);
  }
  ASSERT_TRUE(support::ProcessEventsUntil(pump, [&] { return first.has_value(); }));
  EXPECT_EQ(ToUtf8(first->Results()), Results);
  EXPECT_EQ(service.Connections(), 1u);
}

// Dropping a client drops its exchange: the completion never runs, the connection is
// closed, and nothing of it (late reply, time limits) reaches the next client's exchange.
TEST_F(ConexionHttpTest, CompletionNeverRunsAfterTheClientIsDestroyed) {
  // Its connection attempt stays pending, which holds the first row in the connecting state until
  // the client is dropped.
  const support::StalledListener stalled;
  // The next client's reply comes well after the dropped exchange's limits.
  const Reply slowAnswer = Reply::Late(800ms, Results);
  const struct {
    const char* name;
    std::vector<Reply> script;
    std::string url; // empty: the service's
    bool connectFirst;
    bool connectedAfter;
  } rows[] = {
      {"while connecting",
       {slowAnswer},
       "http://127.0.0.1:" + std::to_string(stalled.Port()) + "/",
       false,
       false},
      {"while waiting for the reply", {Reply::Late(300ms, "[]"), slowAnswer}, "", false, false},
      // A reused connection with a URL that has no host ends the exchange inside Exchange.
      {"after it ended, before the completion ran", {slowAnswer}, "http:///", true, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    service.Script(row.script);
    // The service is shared by the rows and keeps its earlier requests, so the wait below counts
    // from here.
    const size_t requestsBefore = service.Requests().size();
    // Declared before the client that uses it, so it outlives that client and can be handed to the
    // next one.
    platform::QtSocket other;
    if (row.connectFirst) {
      other.SetRemotePort(service.Port());
      other.Connect(u"127.0.0.1");
      ASSERT_TRUE(support::ProcessEventsUntil(
          pump, [&] { return other.State() == SocketState::Connected; }, ConnectLimit));
    }
    // The optional allows the client to be destroyed at a chosen moment with reset, while the
    // socket and the pump live on.
    std::optional<ConexionHttp::HttpClient> dropped(std::in_place, other, pump);
    bool completed = false;
    dropped->Exchange({.url = T(row.url.empty() ? service.Url() : row.url),
                       .connectLimit = 300ms,
                       .replyLimit = 300ms},
                      [&](const ConexionHttp::HttpResult&) { completed = true; });
    if (row.url.empty()) {
      // Connected and the request sent: the reply is what it waits for.
      ASSERT_TRUE(support::ProcessEventsUntil(
          pump, [&] { return dropped->LastResult().connected; }, ConnectLimit));
      ASSERT_TRUE(service.WaitForRequests(requestsBefore + 1));
    }
    dropped.reset();
    // An exchange under way takes its connection down with the client. In the last row the
    // exchange had already ended, so the connection stays open and the next client reuses it.
    EXPECT_EQ(other.State() == SocketState::Connected, row.connectedAfter);

    ConexionHttp::HttpClient next(other, pump);
    // The 800 ms reply outlasts the dropped exchange's 300 ms limits, so a timer left behind would
    // end this exchange early. Running it also gives a leftover completion time to run before the
    // check below.
    EXPECT_EQ(ToUtf8(support::RunExchange(next, pump, {.url = T(service.Url())}).Results()),
              Results);
    EXPECT_FALSE(completed);
  }
  EXPECT_EQ(LoggedMessages(), std::vector<std::string>{});
}

TEST_F(ConexionHttpTest, TimeLimitEndsAnExchangeWhileTheLoopHandlesOtherTasks) {
  service.Script({Reply::NeverClose(Headers() + Results)});
  // Set up before the exchange starts, so that its tasks are handled during the wait.
  const support::TasksWhileBusy otherTasks(pump, client);

  const ConexionHttp::HttpResult result = Post(service.Url(), u"data=[]&", 1s);

  // The array has arrived in full, but without a length or a close the reply counts as unfinished
  // when the second is over.
  EXPECT_EQ(result.socketError, 10060);
  EXPECT_EQ(client.ReplyText(), u"Connection is timed out");
  EXPECT_GE(otherTasks.Count(), 2) << "the loop went on handling tasks while it waited";
}

// The limits an exchange armed end with it: a next exchange that takes longer than they
// did is not cut short.
TEST_F(ConexionHttpTest, LimitsOfAFinishedExchangeNeverEndTheNextOne) {
  // The second reply comes after 1500 ms, later than the first exchange's limits of one second. A
  // limit still armed would fire during the second exchange and show as 10060 instead of the 0
  // expected below; its own limit is the longer default of Post.
  service.Script({Reply::Answer(Results), Reply::Late(1500ms, Results)});
  const ConexionHttp::HttpResult quick =
      Exchange({.url = T(service.Url()), .connectLimit = 1s, .replyLimit = 1s});
  EXPECT_EQ(ToUtf8(quick.Results()), Results);
  const ConexionHttp::HttpResult slow = Post(service.Url());
  EXPECT_EQ(slow.socketError, 0);
  EXPECT_EQ(ToUtf8(slow.Results()), Results);
}

} // namespace
