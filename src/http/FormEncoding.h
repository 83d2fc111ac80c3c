#pragma once

#include "base/Text.h"

#include <array>
#include <cstdint>
#include <cstring>

// The application/x-www-form-urlencoded form of a field's name or value: every byte
// outside A-Z a-z 0-9 - . _ ~ written as %XX (upper-case hex) of its Windows-1252 byte, so
// that any standard form decoder gives back exactly the text, "+", "%", "&", "=" and
// blanks included. The result is plain ASCII, so its length is its byte count. A character the code
// page cannot carry becomes "?" (%3F), as on the rest of the wire: callers that must keep such
// characters write them in a form of their own first (the ticket document uses JSON escapes).
Text FormEncode(TextView text);

// Appends the encoded form of text to out, for callers that build a field in one buffer.
void AppendFormEncoded(Text& out, TextView text);

// The encoded form of each byte, for callers that encode megabytes and size their buffer
// first: the characters padded to four, so that one is copied as a single word, and how
// many of them count.
struct FormEncodedByte {
  char16_t units[4];
  uint8_t length;
};

inline constexpr std::array<FormEncodedByte, 256> FormEncodedBytes = [] {
  constexpr char16_t HexDigits[] = u"0123456789ABCDEF";
  std::array<FormEncodedByte, 256> table{};
  for (int byte = 0; byte < 256; ++byte) {
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                            byte == '_' || byte == '~';
    FormEncodedByte& entry = table[static_cast<size_t>(byte)];
    if (unreserved) {
      entry = {{static_cast<char16_t>(byte), 0, 0, 0}, 1};
    } else {
      entry = {{u'%', HexDigits[byte >> 4], HexDigits[byte & 0x0F], 0}, 3};
    }
  }
  return table;
}();

// Writes the encoded byte at out, which has room for four characters whatever its length;
// returns the end of what counts.
inline char16_t* WriteFormEncoded(char16_t* out, unsigned char byte) {
  const FormEncodedByte& entry = FormEncodedBytes[byte];
  std::memcpy(out, entry.units, sizeof entry.units);
  return out + entry.length;
}
