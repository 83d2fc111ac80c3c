#include "http/FormEncoding.h"

#include "base/Ansi.h"

namespace {

constexpr char16_t HexDigits[] = u"0123456789ABCDEF";

bool IsUnreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

} // namespace

Text FormEncode(TextView text) {
  Text out;
  // A JSON document escapes about a third of its characters (quotes, colons, commas,
  // brackets); reserving for that avoids most regrowth without tripling every buffer.
  out.reserve(text.size() + text.size() / 3 * 2);
  AppendFormEncoded(out, text);
  return out;
}

void AppendFormEncoded(Text& out, TextView text) {
  for (char16_t c : text) {
    const char byte = AnsiByte(c).value_or('?');
    if (IsUnreserved(byte)) {
      out += static_cast<char16_t>(byte);
      continue;
    }
    const auto value = static_cast<unsigned char>(byte);
    out += u'%';
    out += HexDigits[value >> 4];
    out += HexDigits[value & 0x0F];
  }
}
