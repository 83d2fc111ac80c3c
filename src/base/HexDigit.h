#pragma once

// The upper-case hexadecimal digit of the value's lowest four bits, as both the JSON
// escapes (\uXXXX) and the form encoding (%XX) write it.
constexpr char16_t HexDigit(unsigned value) {
  return u"0123456789ABCDEF"[value & 0x0F];
}
