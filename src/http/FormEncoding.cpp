#include "http/FormEncoding.h"

#include "base/Ansi.h"
#include "base/HexDigit.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace {

// The encoded form of each byte: the characters padded to four, so that one is copied as a
// single word, and how many of them count. A field runs to megabytes when a cycle posts
// many tickets.
struct FormEncodedByte {
  char16_t units[4];
  uint8_t length;
};

constexpr std::array<FormEncodedByte, 256> FormEncodedBytes = [] {
  std::array<FormEncodedByte, 256> table{};
  for (int byte = 0; byte < 256; ++byte) {
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                            byte == '_' || byte == '~';
    FormEncodedByte& entry = table[static_cast<size_t>(byte)];
    if (unreserved) {
      entry = {{static_cast<char16_t>(byte), 0, 0, 0}, 1};
    } else {
      entry = {{u'%', HexDigit(byte >> 4), HexDigit(byte), 0}, 3};
    }
  }
  return table;
}();

// Writes the encoded byte at out, which has room for four characters whatever its length;
// returns the end of what counts.
char16_t* WriteFormEncoded(char16_t* out, unsigned char byte) {
  const FormEncodedByte& entry = FormEncodedBytes[byte];
  std::memcpy(out, entry.units, sizeof entry.units);
  return out + entry.length;
}

} // namespace

Text FormEncode(TextView text) {
  Text out;
  AppendFormEncoded(out, text);
  return out;
}

void AppendFormEncoded(Text& out, TextView text) {
  auto byteOf = [](char16_t c) {
    return static_cast<unsigned char>(c < 0x80 ? c : AnsiByte(c).value_or('?'));
  };
  size_t length = 0;
  for (char16_t c : text) {
    length += FormEncodedBytes[byteOf(c)].length;
  }
  // Room for the last word written whole, cut off again at the end.
  const size_t start = out.size();
  out.resize(start + length + 3);
  char16_t* write = out.data() + start;
  for (char16_t c : text) {
    write = WriteFormEncoded(write, byteOf(c));
  }
  out.resize(start + length);
}
