#pragma once

#include "base/Text.h"

// The service's results array inside a reply body. The body may carry other text before
// it (a PHP warning printed ahead of the JSON, whose text can hold brackets of its own),
// and the results' strings may hold brackets too ("Campo [rfc] invalido"), so the array is
// read as JSON: it is the first "[" whose next non-blank character is "{" (an array of
// objects), and it runs to its matching "]", strings and their escapes and any nesting
// respected. An empty array ("[]", "[ ]") is the results only when no array of objects
// follows it: a "[]" in a debug echo or a notice ahead of the results is not the answer.
namespace ConexionHttp {

enum class ArrayExtent {
  Whole,  // the matching "]" is there
  CutOff, // the body ends inside the array
  Absent, // no "[" opens an array of objects
};

struct ReplyArray {
  ArrayExtent extent = ArrayExtent::Absent;
  // From the "[" to its matching "]" when whole; to the end of the body when cut off.
  Text text;
};

ReplyArray FindReplyArray(TextView body);

} // namespace ConexionHttp
