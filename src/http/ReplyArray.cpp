#include "http/ReplyArray.h"

namespace ConexionHttp {

namespace {

bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// Whether the "[" at `at` opens an array of objects or an empty array.
bool OpensResults(TextView body, size_t at) {
  size_t next = at + 1;
  while (next < body.size() && IsBlank(body[next])) {
    ++next;
  }
  return next < body.size() && (body[next] == u'{' || body[next] == u']');
}

// The index just past the "]" that closes the "[" at `open`; npos when the body ends first.
// Objects and arrays nest alike; a closing bracket of the other kind is taken as closing
// too, since the reply reader, not this scan, judges whether the array is well formed.
size_t EndOfArray(TextView body, size_t open) {
  size_t depth = 0;
  bool inString = false;
  for (size_t i = open; i < body.size(); ++i) {
    const char16_t c = body[i];
    if (inString) {
      if (c == u'\\') {
        ++i; // the escaped character, a quotation mark included, ends nothing
      } else if (c == u'"') {
        inString = false;
      }
      continue;
    }
    if (c == u'"') {
      inString = true;
    } else if (c == u'[' || c == u'{') {
      ++depth;
    } else if ((c == u']' || c == u'}') && --depth == 0) {
      return i + 1;
    }
  }
  return TextView::npos;
}

} // namespace

ReplyArray FindReplyArray(TextView body) {
  size_t open = body.find(u'[');
  while (open != TextView::npos && !OpensResults(body, open)) {
    open = body.find(u'[', open + 1);
  }
  if (open == TextView::npos) {
    return {};
  }
  const size_t end = EndOfArray(body, open);
  if (end == TextView::npos) {
    return {ArrayExtent::CutOff, Text(body.substr(open))};
  }
  return {ArrayExtent::Whole, Text(body.substr(open, end - open))};
}

} // namespace ConexionHttp
