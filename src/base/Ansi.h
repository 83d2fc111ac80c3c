#pragma once

#include "base/Text.h"

#include <optional>

// The settings file, the log files and the socket carry one byte per character in the
// Windows-1252 code page on every OS, so that a Linux build writes the same bytes as a
// Windows installation. A character outside the code page becomes "?".
std::string ToAnsi(TextView text);
Text FromAnsi(std::string_view bytes);

// The Windows-1252 byte of one UTF-16 code unit; nothing when the code page has no byte for
// it. For callers that must not lose such a character and write it in a form of their own.
std::optional<char> AnsiByte(char16_t c);
