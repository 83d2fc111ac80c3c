#pragma once

#include "base/Text.h"

#include <filesystem>
#include <optional>
#include <string>

// What the test fixtures need of the OS beyond the standard library, the same on every OS
// (one file per OS, chosen by the build).
namespace support {

// A new, empty folder below the system's temporary folder, named prefix + a random number.
std::filesystem::path MakeTemporaryFolder(const std::string& prefix);

// The process's environment variable, or nothing when it is not set.
std::optional<std::string> Environment(const std::string& name);
void SetEnvironment(const std::string& name, const std::string& value);

// A path the way an ODBC driver of this machine opens it. Under Wine the drivers are the
// host's own Linux libraries, reached through Wine's odbc32, so they need the Linux path of
// a Windows one; everywhere else the path is unchanged.
std::string DriverPath(const std::filesystem::path& path);

} // namespace support
