#pragma once

#include "base/Text.h"

#include <cstdint>

// The parts of the invoicing service's URL. The split is purely textual: the first "://",
// the first ":" before the first "/", and the first "?" after it. Nothing is decoded.
struct UrlParts {
  Text Scheme;
  Text Host;
  int32_t Port = 0;
  Text URI = u"/";
  Text Query;
};

// Splits a URL into its parts. Malformed text gives odd parts rather than an error; the
// only errors are overflows (error 6): a port text outside -32768..32767, or a separator
// found beyond position 32767.
UrlParts ParseUrl(const Text& url);
