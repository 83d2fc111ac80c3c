#pragma once

#include "base/Text.h"

// The settings file, the log files and the socket carry one byte per character in the
// Windows-1252 code page on every OS, so that a Linux build writes the same bytes as a
// Windows installation. A character outside the code page becomes "?".
std::string ToAnsi(TextView text);
Text FromAnsi(std::string_view bytes);
