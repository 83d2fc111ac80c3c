#pragma once

#include "base/Text.h"

#include <cstdint>

// An exact decimal number: a 96-bit unsigned integer, a sign and a scale of 0 to 28 (the
// count of digits after the point). Used where a number must read back exactly as it was
// written, such as the invoicing service's reply. No floating point inside.
class Decimal {
public:
  static constexpr int MaxScale = 28;

  Decimal() = default;

  // Reads [sign] digits [. digits] [e|E [sign] digits], with "." as the separator whatever
  // the machine's settings; at least one digit is needed before the exponent. Digits
  // beyond what 96 bits and 28 decimals hold are dropped, and the value rounded once on
  // all of them together, halves to even. A malformed text
  // raises error 13 (type mismatch), a value beyond the range error 6 (overflow).
  static Decimal Parse(TextView text);

  // All significant digits in positional form, "-" in front of negatives, no trailing
  // zeros after the point, no point when nothing follows it.
  Text ToText() const;
  double ToDouble() const;

  bool IsZero() const { return lo_ == 0 && mid_ == 0 && hi_ == 0; }
  bool IsNegative() const { return negative_ && !IsZero(); }
  int Scale() const { return scale_; }

private:
  uint32_t lo_ = 0;
  uint32_t mid_ = 0;
  uint32_t hi_ = 0;
  uint8_t scale_ = 0;
  bool negative_ = false;
};
