#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The system's text is UTF-16, counted in code units, as the POS programs and the
// invoicing service see it. Conversions to bytes happen only at the edges
// (files, socket, Qt, test output).
using Text = std::u16string;
using TextView = std::u16string_view;

// UTF-8 is only for diagnostics, file names and test output; files and the wire use the
// ANSI code page. A lone surrogate becomes U+FFFD in UTF-8, and so does every ill-formed
// part of UTF-8 input (overlong forms, encoded surrogates, code points beyond U+10FFFF,
// stray or missing continuation bytes).
std::string ToUtf8(TextView text);
Text FromUtf8(std::string_view bytes);

// Plain ASCII to Text, for literals built at run time from narrow strings.
Text FromAscii(std::string_view ascii);

// Upper and lower case of the letters of Windows-1252 (ASCII and Latin-1), the letters
// that settings and SQL texts can hold.
Text ToUpperText(TextView text);
char16_t ToUpperChar(char16_t c);
// Whether the two texts are equal once upper-cased, without building either.
bool EqualsIgnoringCase(TextView a, TextView b);
Text ToLowerText(TextView text);
