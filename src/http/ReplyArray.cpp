#include "http/ReplyArray.h"

namespace ConexionHttp {

namespace {

bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// The next non-blank character after `at`, or the end of the body.
size_t NextNonBlank(TextView body, size_t at) {
  size_t next = at + 1;
  while (next < body.size() && IsBlank(body[next])) {
    ++next;
  }
  return next;
}

// The first "[" at or after `from` whose next non-blank character is `inside`.
size_t FindOpening(TextView body, char16_t inside, size_t from = 0) {
  for (size_t open = body.find(u'[', from); open != TextView::npos;
       open = body.find(u'[', open + 1)) {
    const size_t next = NextNonBlank(body, open);
    if (next < body.size() && body[next] == inside) {
      return open;
    }
  }
  return TextView::npos;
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
  const size_t objects = FindOpening(body, u'{');
  if (objects == TextView::npos) {
    const size_t empty = FindOpening(body, u']');
    if (empty == TextView::npos) {
      return {};
    }
    const size_t end = NextNonBlank(body, empty) + 1;
    return {ArrayExtent::Whole, Text(body.substr(empty, end - empty))};
  }
  const size_t end = EndOfArray(body, objects);
  if (end == TextView::npos) {
    return {ArrayExtent::CutOff, Text(body.substr(objects))};
  }
  return {ArrayExtent::Whole, Text(body.substr(objects, end - objects))};
}

} // namespace ConexionHttp
