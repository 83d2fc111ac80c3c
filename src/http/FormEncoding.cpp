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
  // Written through a pointer into room made for the worst case (every byte escaped), since
  // a cycle's document runs to megabytes and a check of the capacity per character shows.
  const size_t start = out.size();
  out.resize(start + text.size() * 3);
  char16_t* write = out.data() + start;
  for (char16_t c : text) {
    const auto byte = static_cast<unsigned char>(c < 0x80 ? c : AnsiByte(c).value_or('?'));
    if (IsUnreserved(static_cast<char>(byte))) {
      *write++ = byte;
      continue;
    }
    write[0] = u'%';
    write[1] = HexDigits[byte >> 4];
    write[2] = HexDigits[byte & 0x0F];
    write += 3;
  }
  out.resize(static_cast<size_t>(write - out.data()));
}
