#pragma once

#include "base/Text.h"

// The application/x-www-form-urlencoded form of a field's name or value: every byte
// outside A-Z a-z 0-9 - . _ ~ written as %XX (upper-case hex) of its Windows-1252 byte, so
// that any standard form decoder gives back exactly the text, "+", "%", "&", "=" and
// blanks included. The result is plain ASCII, so its length is its byte count. A character the code
// page cannot carry becomes "?" (%3F), as on the rest of the wire: callers that must keep such
// characters write them in a form of their own first (the ticket document uses JSON escapes).
Text FormEncode(TextView text);

// Appends the encoded form of text to out, for callers that build a field in one buffer.
void AppendFormEncoded(Text& out, TextView text);
