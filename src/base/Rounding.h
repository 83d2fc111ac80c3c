#pragma once

#include <cstdint>

// Rounding to the nearest, halves to the even neighbour (2.5 gives 2, 3.5 gives 4).
// A result outside the target width raises error 6 (overflow), as does NaN.
int16_t RoundToInt16(double value);
int32_t RoundToInt32(double value);

// Rounds to the nearest multiple of 10 to the power -decimals, halves to even, judged on
// the number's decimal form (16.125 to 2 decimals gives 16.12), not on the binary
// approximation that multiplying by a power of ten would introduce.
double RoundToDecimals(double value, int decimals);
