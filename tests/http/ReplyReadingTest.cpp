/*
 * Tests how a raw HTTP reply becomes results: finding the JSON array in a body, deciding whether
 * all declared bytes have arrived, and choosing the body's character set. The first three tests
 * pass in text directly; the last one sends a reply through the socket, where the pieces must be
 * joined before they are decoded.
 */
#include "http/HttpResult.h"

#include "HttpFixture.h"
#include "base/Ansi.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using namespace std::chrono_literals;
using ConexionHttp::ArrayExtent;
using support::Reply;

namespace {

// The data as the socket hands it over: one character per byte, read as Windows-1252.
Text Received(const std::string& bytes) {
  // One character per byte keeps lengths countable: the bytes C3 A1 78 become three characters,
  // which is what a Content-Length of 3 expects, although they spell two in UTF-8.
  return FromAnsi(bytes);
}

} // namespace

// An empty array is the answer only when no array of objects follows it. In the cut-off row the
// scan passes over "[]", starts at "[{" and reaches the end without a closing bracket, so the
// extent is CutOff and the text runs to the end of the body.
TEST(FindReplyArray, TakesTheFirstArrayOfObjectsOverAnEarlierEmptyOne) {
  const struct {
    const char* name;
    Text body;
    ArrayExtent extent;
    Text text;
  } rows[] = {
      {"debug echo of an empty array ahead of the results", u"recibido: []\n[{\"c\":\"A\"}]",
       ArrayExtent::Whole, u"[{\"c\":\"A\"}]"},
      {"notice holding [ ] ahead of the results", u"Notice: x[ ] at line 3\n[{\"c\":\"A\"}]",
       ArrayExtent::Whole, u"[{\"c\":\"A\"}]"},
      {"empty array alone", u"[ ]", ArrayExtent::Whole, u"[ ]"},
      {"empty array with text after it", u"[]\n<!-- fin -->", ArrayExtent::Whole, u"[]"},
      {"empty array, then results cut off", u"[] [{\"c\":\"A\"},", ArrayExtent::CutOff,
       u"[{\"c\":\"A\"},"},
      {"two arrays of objects: the first", u"[{\"c\":\"A\"}][{\"c\":\"B\"}]", ArrayExtent::Whole,
       u"[{\"c\":\"A\"}]"},
      {"empty array inside the results stays inside", u"[{\"l\":[]}]", ArrayExtent::Whole,
       u"[{\"l\":[]}]"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const ConexionHttp::ReplyArray array = ConexionHttp::FindReplyArray(row.body);
    EXPECT_EQ(array.extent, row.extent);
    EXPECT_EQ(array.text, row.text);
  }
}

// The body is what follows the blank line: "[{}]" and a line feed make 5 bytes and meet a length
// of 5, while "[{}]" alone has 4 and does not. Where the length is absent, unreadable or
// contradictory the answer is false, even if the body looks finished, so the reader goes on
// waiting instead of cutting a reply short. The X-Content-Length row would pass as complete if the
// name were matched anywhere in a line.
TEST(IsCompleteReply, IsWholeOnceEveryDeclaredByteHasArrived) {
  const struct {
    const char* name;
    std::string received;
    bool complete;
  } rows[] = {
      {"all bytes", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n[{}]\n", true},
      {"one byte missing", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n[{}]", false},
      {"headers not ended", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n", false},
      {"empty body declared", "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n", true},
      {"name in any case, blanks around the value",
       "HTTP/1.0 200 OK\r\ncontent-LENGTH:  2 \r\n\r\n[]", true},
      {"bare line feeds", "HTTP/1.0 200 OK\nContent-Length: 2\n\n[]", true},
      // A multi-byte character counts as its bytes, as the header does.
      {"bytes, not characters", "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\n\xC3\xA1x", true},
      {"no length: only the close ends it", "HTTP/1.0 200 OK\r\n\r\n[{\"c\":\"A\"}]", false},
      {"length not a number", "HTTP/1.0 200 OK\r\nContent-Length: 2x\r\n\r\n[]", false},
      {"negative length", "HTTP/1.0 200 OK\r\nContent-Length: -1\r\n\r\n[]", false},
      {"huge length", "HTTP/1.0 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n[]", false},
      {"two lengths that disagree",
       "HTTP/1.0 200 OK\r\nContent-Length: 2\r\nContent-Length: 9\r\n\r\n[]", false},
      {"two lengths that agree",
       "HTTP/1.0 200 OK\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\n[]", true},
      {"the length header's name inside another header",
       "HTTP/1.0 200 OK\r\nX-Content-Length: 0\r\n\r\n[]", false},
      {"nothing", "", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ConexionHttp::IsCompleteReply(Received(row.received)), row.complete);
  }
}

// The bytes weigh more than the header: a well-formed UTF-8 body is read as UTF-8 even when
// windows-1252 is named. An ill-formed one stays Windows-1252 unless UTF-8 is named, and then the
// bad byte turns into U+FFFD, as E1 before "l" does here.
TEST(ReadReceivedReply, ReadsTheBodyAsUtf8WhenNamedOrWhenItsBytesAre) {
  // Both bodies spell the same text, so they share one expected value: á is C3 A1 here and E1
  // below, € is E2 82 AC here and 80 below.
  const std::string utf8Body = "[{\"mensaje\":\"v\xC3\xA1lido \xE2\x82\xAC\"}]";
  const std::string ansiBody = "[{\"mensaje\":\"v\xE1lido \x80\"}]";
  const Text read = u"[{\"mensaje\":\"válido €\"}]";
  const struct {
    const char* name;
    std::string headers;
    std::string body;
    Text expected;
  } rows[] = {
      {"charset named", "Content-Type: application/json; charset=UTF-8", utf8Body, read},
      {"charset named in quotes and lower case", "Content-Type: text/html;charset=\"utf-8\"",
       utf8Body, read},
      {"charset not named, bytes well-formed", "Content-Type: application/json", utf8Body, read},
      {"no content type, bytes well-formed", "Server: x", utf8Body, read},
      {"Windows-1252 bytes stay Windows-1252", "Content-Type: text/html", ansiBody, read},
      {"Windows-1252 named, bytes well-formed UTF-8",
       "Content-Type: text/html; charset=windows-1252", utf8Body, read},
      {"UTF-8 named, bytes ill-formed", "Content-Type: application/json; charset=utf8",
       "[{\"m\":\"v\xE1lido\"}]", u"[{\"m\":\"v\uFFFDlido\"}]"},
      {"ASCII only", "Content-Type: application/json; charset=utf-8", "[{\"m\":\"ok\"}]",
       u"[{\"m\":\"ok\"}]"},
      // A lone UTF-8-looking pair inside Windows-1252 text is rare but possible; a byte that
      // breaks the form anywhere keeps the whole body Windows-1252.
      {"well-formed pair beside an ill-formed byte", "Server: x", "[{\"m\":\"\xC3\xA1 \xE1\"}]",
       u"[{\"m\":\"Ã¡ á\"}]"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const ConexionHttp::HttpResult result = ConexionHttp::ReadReceivedReply(
        Received("HTTP/1.0 200 OK\r\n" + row.headers + "\r\n\r\n" + row.body), 0, u"");
    EXPECT_EQ(result.body, row.expected);
    // Each body is nothing but one array, so the extracted results must equal the whole body.
    EXPECT_EQ(result.Results(), row.expected);
  }
}

// The socket's own reading and the body's charset together, over a real connection.
TEST(ReadReceivedReply, AUtf8ReplyOverTheSocketKeepsItsAccents) {
  // A local object, because googletest does not let TEST and TEST_F share a suite name.
  HttpFixture fixture;
  // The second piece ends between the two bytes of á, so decoding piece by piece would break the
  // letter. No length is declared either, so the end of the reply has to come from the connection
  // closing.
  fixture.service.Script(
      {Reply::Chunks({"HTTP/1.0 200 OK\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n",
                      "[{\"exito\":0,\"mensaje\":\"RFC inv\xC3", "\xA1lido\"}]"})});
  const ConexionHttp::HttpResult result = fixture.Exchange({.url = T(fixture.service.Url())});
  EXPECT_EQ(result.Results(), u"[{\"exito\":0,\"mensaje\":\"RFC inválido\"}]");
}
