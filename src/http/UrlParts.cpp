#include "http/UrlParts.h"

#include "base/NumberReading.h"
#include "base/Rounding.h"
#include "base/RuntimeError.h"

namespace {

// Positions are 16-bit and 1-based, 0 for "not found": a separator beyond position 32767
// cannot be held and is an overflow, not a silent cut.
int16_t FindFirst(const Text& text, TextView what) {
  const size_t found = text.find(what);
  if (found == Text::npos) {
    return 0;
  }
  if (found + 1 > 32767) {
    RaiseError(ErrorNumber::Overflow);
  }
  return static_cast<int16_t>(found + 1);
}

bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t';
}

// A text that is one number and nothing else, blanks around it allowed. The decimal
// separator is "." whatever the machine's regional settings, so a URL reads the same on
// every installation.
bool IsNumericText(TextView text) {
  size_t end = text.size();
  while (end > 0 && IsBlank(text[end - 1])) {
    --end;
  }
  text = text.substr(0, end);
  if (text.empty()) {
    return false;
  }
  return LeadingNumberLength(text) == text.size();
}

} // namespace

UrlParts ParseUrl(const Text& url) {
  UrlParts parts;
  Text w = url;

  const int16_t schemeEnd = FindFirst(w, u"://");
  if (schemeEnd > 0) {
    parts.Scheme = w.substr(0, schemeEnd - 1);
    w = w.substr(schemeEnd - 1 + 3);
  }

  const int16_t colon = FindFirst(w, u":");
  const int16_t slash = FindFirst(w, u"/");
  if (colon > 0 && colon < slash) {
    parts.Host = w.substr(0, colon - 1);
    const Text portText = w.substr(colon, slash - colon - 1);
    if (IsNumericText(portText)) {
      parts.Port = RoundToInt16(ReadNumber(portText));
    }
  } else if (slash > 0) {
    parts.Host = w.substr(0, slash - 1);
  } else {
    // A port is only recognised when a "/" follows it: without one, everything after the
    // scheme is the host, ":" and "?" included.
    parts.Host = w;
    return parts;
  }

  w = w.substr(slash - 1);
  const int16_t question = FindFirst(w, u"?");
  if (question > 0) {
    parts.URI = w.substr(0, question - 1);
    parts.Query = w.substr(question);
  } else {
    parts.URI = w;
  }
  return parts;
}
