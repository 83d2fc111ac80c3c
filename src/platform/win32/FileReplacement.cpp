#include "platform/FileReplacement.h"

#include "platform/win32/Win32Error.h"
#include "platform/win32/Win32Handles.h"

#include <windows.h>

#include <algorithm>
#include <climits>

namespace platform {
namespace {

// The temporary file, complete and on the disk.
bool WriteDurably(const Text& path, const std::string& bytes) {
  win32::UniqueFileHandle file(CreateFileW(win32::Wide(path), GENERIC_WRITE, 0, nullptr,
                                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    return false;
  }
  size_t written = 0;
  while (written < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - written, INT_MAX));
    DWORD count = 0;
    if (!WriteFile(file.Get(), bytes.data() + written, chunk, &count, nullptr) || count == 0) {
      return false;
    }
    written += count;
  }
  return FlushFileBuffers(file.Get()) != FALSE;
}

} // namespace

bool ReplaceFileContent(const Text& file, const std::string& bytes) {
  const Text temporary = file + u".tmp";
  // Write-through makes the rename itself reach the disk before the call returns.
  if (!WriteDurably(temporary, bytes) ||
      !MoveFileExW(win32::Wide(temporary), win32::Wide(file),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(win32::Wide(temporary));
    return false;
  }
  return true;
}

} // namespace platform
