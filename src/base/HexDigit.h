#pragma once

// The upper-case hexadecimal digit of the value's lowest four bits, as both the JSON
// escapes (\uXXXX) and the form encoding (%XX) write it.
constexpr char16_t HexDigit(unsigned value) {
  return u"0123456789ABCDEF"[value & 0x0F];
}

// The value of one hexadecimal digit, either case; -1 for any other character.
constexpr int HexDigitValue(char16_t digit) {
  if (digit >= u'0' && digit <= u'9') {
    return digit - u'0';
  }
  if (digit >= u'a' && digit <= u'f') {
    return digit - u'a' + 10;
  }
  if (digit >= u'A' && digit <= u'F') {
    return digit - u'A' + 10;
  }
  return -1;
}
