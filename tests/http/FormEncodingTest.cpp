/*
 * Checks FormEncode in two ways: against escapes written out by hand, and by decoding its output
 * again. The table fixes the exact spelling, while the second test covers the whole code page
 * through a decoder, so an escape that looks right but reads back wrong also fails.
 */
#include "http/FormEncoding.h"

#include "base/Ansi.h"
#include "support/FormDecoding.h"

#include <gtest/gtest.h>

namespace {

// A blank, a plus or a raw byte fails here, but a percent sign passes without a look at the two
// digits after it; the decoding step has to catch a malformed escape.
bool IsPlainFormText(const Text& encoded) {
  for (char16_t c : encoded) {
    const bool unreserved = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
                            (c >= u'0' && c <= u'9') || c == u'-' || c == u'.' || c == u'_' ||
                            c == u'~' || c == u'%';
    if (!unreserved) {
      return false;
    }
  }
  return true;
}

TEST(FormEncode, WritesEveryReservedByteAsItsWindows1252Escape) {
  const struct {
    const char* name;
    Text text;
    Text expected;
  } rows[] = {
      {"unreserved characters stay", u"AZaz09-._~", u"AZaz09-._~"},
      {"form syntax", u"a=1&b=2", u"a%3D1%26b%3D2"},
      {"blank and plus", u" +", u"%20%2B"},
      {"percent texts", u"%22%5C%20", u"%2522%255C%2520"},
      {"json punctuation", u"{\"a\":[\\\"]}", u"%7B%22a%22%3A%5B%5C%22%5D%7D"},
      {"control characters", u"\x01\x1F\x7F", u"%01%1F%7F"},
      {"latin letters", u"JALAPEÑO é", u"JALAPE%D1O%20%E9"},
      {"the euro and other upper code page characters", u"€‚Ÿ", u"%80%82%9F"},
      {"outside the code page", u"中Ł", u"%3F%3F"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(FormEncode(row.text), row.expected);
  }
}

TEST(FormEncode, ReadsBackExactlyThroughAFormDecoder) {
  // Every character of the code page, alone and next to the characters decoders treat
  // specially.
  Text every;
  for (int b = 0; b < 256; ++b) {
    // The count-and-character constructor keeps byte 0, which a C string would end at.
    every += FromAnsi(std::string(1, static_cast<char>(b)));
  }
  const Text rows[] = {every, u"+", u"%", u"%2", u"%zz", u"a+b=c&d", u"%Dc%81%00", u"\r\n"};
  for (const Text& text : rows) {
    SCOPED_TRACE(ToUtf8(text));
    const Text encoded = FormEncode(text);
    EXPECT_TRUE(IsPlainFormText(encoded)) << ToUtf8(encoded);
    const auto fields = DecodeFormBody("v=" + ToAnsi(encoded));
    // Stops the test here, because at() throws when the field is missing.
    ASSERT_EQ(fields.count("v"), 1u);
    EXPECT_EQ(FromAnsi(fields.at("v")), text);
  }
}

} // namespace
