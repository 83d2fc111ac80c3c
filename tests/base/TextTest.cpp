#include "base/Text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr char16_t R = 0xFFFD;

TEST(FromUtf8, ReadsWellFormedTextAndRoundTrips) {
  struct Row {
    const char* name;
    std::string bytes;
    Text expected;
  };
  const Row rows[] = {
      {"ascii", "Tarvel - Fenquil", u"Tarvel - Fenquil"},
      {"two bytes", "factura\xC3\xB3n \xC3\x91", u"facturaón Ñ"},
      {"three bytes", "\xE2\x82\xAC 5", u"€ 5"},
      {"last before the surrogates", "\xED\x9F\xBF", u"\uD7FF"},
      {"first after the surrogates", "\xEE\x80\x80", u"\uE000"},
      {"four bytes become a surrogate pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"highest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {"empty", "", u""},
      {"nul", std::string("a\0b", 3), Text(u"a\0b", 3)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(FromUtf8(row.bytes), row.expected);
    EXPECT_EQ(ToUtf8(row.expected), row.bytes);
  }
}

// One U+FFFD for each maximal part that could have begun a well-formed sequence; what
// follows it is read afresh, so no character around the fault is lost or changed.
TEST(FromUtf8, TurnsEachIllFormedPartIntoOneReplacementCharacter) {
  struct Row {
    const char* name;
    std::string bytes;
    Text expected;
  };
  const Row rows[] = {
      {"stray continuation byte", "a\x80z", Text(u"a") + R + u"z"},
      {"lead bytes that start nothing", "\xC0\xC1\xF5\xFF", Text(4, R)},
      {"overlong two-byte nul", "\xC0\x80", Text(2, R)},
      {"overlong three-byte slash", "\xE0\x80\xAF", Text(3, R)},
      {"overlong four-byte", "\xF0\x80\x80\x80", Text(4, R)},
      {"encoded surrogate", "\xED\xA0\x80x", Text(3, R) + u"x"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", Text(4, R)},
      {"sequence cut short by ascii",
       "\xE2\x82"
       "A",
       Text(1, R) + u"A"},
      {"sequence cut short by another lead", "\xF0\x9F\xC3\xB3", Text(1, R) + u"ó"},
      {"sequence cut short by the end", "ok\xF0\x9F\x98", Text(u"ok") + R},
      {"lone lead at the end", "\xC3", Text(1, R)},
      {"windows-1252 text read as utf-8", "facturaci\xF3n", Text(u"facturaci") + R + u"n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(FromUtf8(row.bytes), row.expected);
  }
}

} // namespace
