/*
 * Checks how ParseUrl cuts a UTF-16 URL into scheme, host, port, path and query. One table gives
 * the expected parts for well-formed and odd input, and a second lists the inputs that must raise
 * Overflow instead of returning. The last test shows that this limit concerns the position of a
 * separator and not the length of the text.
 */
#include "http/UrlParts.h"

#include "base/RuntimeError.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One input with the five parts expected from it. A port of 0 means that none was given or that it
// could not be read as a number, and a URL without a path expects "/" as its uri.
struct UrlRow {
  const char* name;
  std::u16string url;
  std::u16string scheme;
  std::u16string host;
  int32_t port;
  std::u16string uri;
  std::u16string query;
};

TEST(ParseUrl, SplitsAtTheFirstSeparators) {
  const UrlRow rows[] = {
      {"plain service url", u"http://srv/sinc_ticket.php", u"http", u"srv", 0, u"/sinc_ticket.php",
       u""},
      {"port path and query", u"http://srv:81/a/b.php?x=1&y=2", u"http", u"srv", 81, u"/a/b.php",
       u"x=1&y=2"},
      {"no scheme", u"srv/a", u"", u"srv", 0, u"/a", u""},
      {"no path", u"http://srv", u"http", u"srv", 0, u"/", u""},
      {"port without a slash stays in the host", u"http://srv:81", u"http", u"srv:81", 0, u"/",
       u""},
      {"port that is not a number", u"http://srv:abc/a", u"http", u"srv", 0, u"/a", u""},
      {"colon after the first slash", u"http://srv/a:1/b", u"http", u"srv", 0, u"/a:1/b", u""},
      {"only the first question mark splits", u"http://srv/a?b?c", u"http", u"srv", 0, u"/a",
       u"b?c"},
      {"empty url", u"", u"", u"", 0, u"/", u""},
      {"empty host", u"http:///a", u"http", u"", 0, u"/a", u""},
      {"capital scheme kept as written", u"HTTP://srv/a", u"HTTP", u"srv", 0, u"/a", u""},
      {"other scheme", u"https://srv/a", u"https", u"srv", 0, u"/a", u""},
      {"negative port", u"http://srv:-5/a", u"http", u"srv", -5, u"/a", u""},
      {"empty port", u"http://srv:/a", u"http", u"srv", 0, u"/a", u""},
      {"port without scheme", u"srv:81/a", u"", u"srv", 81, u"/a", u""},
      {"question mark before the first slash", u"http://srv?x=1", u"http", u"srv?x=1", 0, u"/",
       u""},
      {"scheme separator inside the query", u"srv/p?u=http://x", u"srv/p?u=http", u"x", 0, u"/",
       u""},
      {"trailing slash kept", u"http://srv/a/", u"http", u"srv", 0, u"/a/", u""},
      // The numeric test reads "." as the decimal separator on every machine, and the
      // conversion rounds halves to even.
      {"decimal port rounds half to even", u"http://srv:80.5/a", u"http", u"srv", 80, u"/a", u""},
      {"port with blanks and exponent", u"http://srv: 8e1 /a", u"http", u"srv", 80, u"/a", u""},
      {"comma is no decimal separator", u"http://srv:80,5/a", u"http", u"srv", 0, u"/a", u""},
      {"separators only", u"://", u"", u"", 0, u"/", u""},
      {"colon and slash only", u":/", u"", u"", 0, u"/", u""},
      {"port without host", u"http://:8080/x", u"http", u"", 8080, u"/x", u""},
      {"largest port", u"http://srv:32767/a", u"http", u"srv", 32767, u"/a", u""},
  };
  for (const UrlRow& row : rows) {
    SCOPED_TRACE(row.name);
    const UrlParts parts = ParseUrl(row.url);
    EXPECT_EQ(parts.Scheme, row.scheme);
    EXPECT_EQ(parts.Host, row.host);
    EXPECT_EQ(parts.Port, row.port);
    EXPECT_EQ(parts.URI, row.uri);
    EXPECT_EQ(parts.Query, row.query);
  }
}

TEST(ParseUrl, OverflowsBeyondSixteenBits) {
  // Longer than 32767, so a separator placed behind it has a position that no longer fits in
  // sixteen signed bits.
  const std::u16string longHost(40000, u'a');
  const struct {
    const char* name;
    std::u16string url;
  } rows[] = {
      {"port above 32767", u"http://srv:32768/a"},
      {"port below -32768", u"http://srv:-32769/a"},
      {"huge port", u"http://srv:1e300/a"},
      {"slash beyond position 32767", u"http://" + longHost + u"/a"},
      {"scheme separator beyond position 32767", longHost + u"://srv/a"},
      {"question mark beyond position 32767", u"http://srv/" + longHost + u"?x=1"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    try {
      ParseUrl(row.url);
      // Reached only if the call returns; without it a row that raises nothing would pass.
      ADD_FAILURE() << "no error raised";
    } catch (const RuntimeError& error) {
      EXPECT_EQ(error.Number(), ErrorNumber::Overflow);
    }
  }
}

TEST(ParseUrl, LongTextWithoutSeparatorsIsOneHost) {
  // The same 40000 characters as above, but with no separator there is no position that could
  // overflow.
  const std::u16string longHost(40000, u'a');
  const UrlParts parts = ParseUrl(longHost);
  EXPECT_EQ(parts.Host, longHost);
  EXPECT_EQ(parts.URI, u"/");
}

} // namespace
