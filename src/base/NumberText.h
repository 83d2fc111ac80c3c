#pragma once

#include "base/Text.h"

#include <cstdint>

// A number as plain decimal text: "." as separator, no grouping, no trailing zeros, up to
// 15 significant digits (7 for a 32-bit float). Magnitudes from 1e15 up or below 1e-4
// take the exponent form with a sign and at least two digits ("1E+20", "1E-07").
Text NumberText(double value);
Text NumberText(float value);

// A number as plain decimal text whatever its magnitude, never in exponent form ("0.00001",
// "100000000000000000000"): "." as separator, no grouping, no trailing zeros, up to 15
// significant digits, so that it reads back as the same number. For values people write
// by hand, such as settings.
Text PlainNumberText(double value);

// The same general form with a lower-case "e", written at `out`, which has room for 32
// characters (those after the end returned may be overwritten too); returns the end.
// Infinities and NaN are written "inf", "-inf", "nan" and "-nan", here and in NumberText.
// significantDigits is clamped to 1 to MaxSignificantDigits, the most that fit the room
// beside a sign, a point and "e-308" (a double has 17 meaningful digits anyway).
constexpr int MaxSignificantDigits = 25;
char* GeneralNumberChars(char* out, double value, int significantDigits);
char16_t* GeneralNumberChars(char16_t* out, double value, int significantDigits);

// An integer in decimal, "-" in front of negatives.
Text IntegerText(int64_t value);

// Currency: a 64-bit integer counting ten-thousandths, up to four decimals, trailing zeros
// dropped ("12.5").
Text CurrencyText(int64_t tenThousandths);

// A whole number left-padded with "0" to at least the given count of digits, the way the
// patterns "00", "00000" and "0000000000" format it (1 with five digits is "00001").
Text DigitPattern(int64_t value, int digits);
