#pragma once

#include "base/Text.h"

// The file errors the log raises to its callers, with the numbers and texts the program has
// always used for them, and the checks they follow from.
namespace Log {

// Error 75: the file or folder could not be opened or is not a file at all.
[[noreturn]] void RaisePathFileAccessError(const Text& file);
// Error 57: the file opened but could not be read or written.
[[noreturn]] void RaiseDeviceIOError(const Text& file);

bool FolderExists(const Text& folder);

} // namespace Log
