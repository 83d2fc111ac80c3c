#include "http/FormEncoding.h"

#include "base/Ansi.h"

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
