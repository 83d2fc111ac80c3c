/*
 * Reads and writes the process's environment through the C library and passes driver paths on
 * unchanged; a variable set to nothing still counts as set.
 */
#include "support/TestSystem.h"

#include <cstdlib>

namespace support {

std::optional<std::string> Environment(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) {
    return std::nullopt;
  }
  return std::string(value);
}

void SetEnvironment(const std::string& name, const std::string& value) {
  setenv(name.c_str(), value.c_str(), 1);
}

std::string DriverPath(const std::filesystem::path& path) {
  return path.string();
}

} // namespace support
