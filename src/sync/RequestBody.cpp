#include "sync/RequestBody.h"

#include "base/Ansi.h"
#include "base/HexDigit.h"
#include "http/FormEncoding.h"
#include "json/JsonNode.h"

namespace Sync {

namespace {

// The escaped line break the writer gives a CR LF pair inside a text. The service may rely
// on the body holding neither it nor "&", so both are dropped from the document text.
constexpr TextView EscapedLineBreak = u"\\r\\n";

// A character the wire's code page lacks goes as the JSON escape that says the same in
// ASCII. It can only stand inside a JSON string (the member names are plain ASCII), so the
// service's JSON decoder gives back the very character instead of "?". Surrogate halves are
// escaped by the writer already, so what is left here is one code unit per character.
bool NeedsJsonEscape(char16_t c) {
  return c >= 0x80 && !AnsiByte(c);
}

Text JsonEscape(char16_t c) {
  Text escape = u"\\u";
  for (int shift = 12; shift >= 0; shift -= 4) {
    escape += HexDigit(c >> shift);
  }
  return escape;
}

// Appends the document text as the body carries it, form-encoded: without escaped line
// breaks and "&", the characters the code page lacks escaped. The text between those is
// encoded a run at a time. Escaped line breaks are found left to right without overlap; an
// "&" can never begin one, so dropping it in the same pass removes exactly what two passes
// would.
void AppendBodyText(Text& body, TextView document) {
  size_t copied = 0; // the document before this is in the body already
  size_t at = 0;
  while (at < document.size()) {
    const char16_t c = document[at];
    const bool lineBreak = c == u'\\' && document.substr(at).starts_with(EscapedLineBreak);
    const bool escaped = NeedsJsonEscape(c);
    if (!lineBreak && !escaped && c != u'&') {
      ++at;
      continue;
    }
    AppendFormEncoded(body, document.substr(copied, at - copied));
    if (escaped) {
      AppendFormEncoded(body, JsonEscape(c));
    }
    at += lineBreak ? EscapedLineBreak.size() : 1;
    copied = at;
  }
  AppendFormEncoded(body, document.substr(copied));
}

} // namespace

Text BuildRequestBody(const JsonNode& root) {
  // The field string AddFormField makes of "data" and the cleaned text.
  Text body = u"data=";
  root.WithJSON([&](TextView document) {
    // A third of a ticket document's characters are punctuation, three characters each.
    body.reserve(body.size() + document.size() / 3 * 5 + 1);
    AppendBodyText(body, document);
  });
  body += u'&';
  return body;
}

} // namespace Sync
