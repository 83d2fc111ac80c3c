/*
 * Builds the log's two file errors, each a fixed number and text followed by the file's name, and
 * checks folders.
 */
#include "log/LogFileErrors.h"

#include "base/RuntimeError.h"

#include <filesystem>
#include <system_error>

namespace Log {
namespace {

constexpr int32_t PathFileAccessError = 75;
constexpr int32_t DeviceIOError = 57;
constexpr const char16_t* ErrorSource = u"ServicioFenquilTarvel";
constexpr const char16_t* PathFileAccessDescription = u"Path/File access error";
constexpr const char16_t* DeviceIODescription = u"Device I/O error";

} // namespace

void RaisePathFileAccessError(const Text& file) {
  // The parentheses matter: two character pointers cannot be added, so the name joins first.
  throw RuntimeError(PathFileAccessError, ErrorSource, PathFileAccessDescription + (u": " + file));
}

void RaiseDeviceIOError(const Text& file) {
  throw RuntimeError(DeviceIOError, ErrorSource, DeviceIODescription + (u": " + file));
}

bool FolderExists(const Text& folder) {
  std::error_code error;
  // A failed query also gives false, so CreateDirectoryPath then tries to create that level.
  return std::filesystem::is_directory(std::filesystem::path(folder), error);
}

} // namespace Log
