#pragma once

#include "base/Text.h"

// The settings file: an ordinary INI file in the ANSI code page, with section header lines
// "[name]" and key lines "key=value". Section and key names are matched without regard to
// case; values are taken exactly as they stand after the "=", so a value reads back exactly
// as it was written.
namespace INI {

// The longest value a read returns; longer values are cut to this many characters.
constexpr size_t MaxValueLength = 9999;

// The value of key in section of file, or defaultValue when the file, the section or the
// key is missing. A key present with an empty value gives the empty text. Never raises.
Text ReadIniValue(const Text& file, const Text& section, const Text& key, const Text& defaultValue);

// Sets key in section of file to value, creating the file, the section or the key as
// needed and keeping every other line. The file is replaced as a whole, so a crash leaves
// either the old or the new file, and on POSIX it is readable by its owner only, since it
// holds the database password. A failure leaves the file as it was and is not reported.
void WriteIniValue(const Text& file, const Text& section, const Text& key, const Text& value);

} // namespace INI
