#pragma once

#include "base/Text.h"

#include <vector>

// The report of an error that ended a handler, or the program: the fixed line that operators
// know, "Error desconocido en " + the place, then, for an error of a known kind, the line
// that says what actually failed ("Error(6) en ...:Overflow").
namespace UnknownError {

// The lines for the error being handled. Call only inside a catch block.
std::vector<Text> Lines(const Text& place);

// Writes those lines to the log, one by one; a line the log cannot take goes to standard
// error instead. Never raises. Call only inside a catch block. Returns the lines, for a
// caller that also shows them.
std::vector<Text> Log(const Text& place) noexcept;

// Log, into the log of folder: for the entry points, whose error may have taken the shell,
// and with it the program's log, away. Call only inside a catch block.
std::vector<Text> LogInFolder(const Text& folder, const Text& place) noexcept;

} // namespace UnknownError
