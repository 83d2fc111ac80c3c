#pragma once

#include "base/Text.h"

#include <filesystem>

namespace platform {

// Where the file of an extra trusted root is: a full path as it stands, anything else beside
// the program, as the program's other files are.
inline std::filesystem::path TlsRootFilePath(const Text& setting,
                                             const std::filesystem::path& programFolder) {
  const std::filesystem::path file(setting);
  return file.is_absolute() ? file : programFolder / file;
}

} // namespace platform
