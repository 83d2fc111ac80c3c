#pragma once

#include "base/Text.h"

// Reads the longest leading part of a text that forms a decimal number: leading blanks
// skipped, an optional sign, digits with at most one ".", an optional exponent. The
// separator is "." whatever the machine's regional settings. A text without a leading
// number reads as 0. A number beyond the range of a 64-bit float raises error 6.
double ReadNumber(TextView text);

// The length of that leading number, blanks included; 0 when there is none.
size_t LeadingNumberLength(TextView text);
