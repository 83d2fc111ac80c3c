#include "platform/FileReplacement.h"

#include "platform/win32/Win32Error.h"
#include "platform/win32/Win32Handles.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <string>

namespace platform {
namespace {

// A name beside the file that no other writer is likely to pick: the process, a counter and
// the clock. CREATE_NEW still refuses any name that exists, a planted link included.
Text TemporaryName(const Text& file, unsigned attempt) {
  static std::atomic<unsigned> counter{0};
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "." + text.
  std::string suffix = ".";
  suffix.append(std::to_string(GetCurrentProcessId())).append("-");
  suffix.append(std::to_string(++counter)).append("-");
  suffix.append(std::to_string(GetTickCount())).append("-");
  suffix.append(std::to_string(attempt)).append(".tmp");
  Text name = file;
  name.append(suffix.begin(), suffix.end());
  return name;
}

bool WriteAll(HANDLE file, const std::string& bytes) {
  size_t written = 0;
  while (written < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - written, INT_MAX));
    DWORD count = 0;
    if (!WriteFile(file, bytes.data() + written, chunk, &count, nullptr) || count == 0) {
      return false;
    }
    written += count;
  }
  return FlushFileBuffers(file) != FALSE;
}

// The temporary file, created exclusively beside the old one, complete and on the disk; its
// name, or the empty text when it could not be made.
Text WriteDurably(const Text& file, const std::string& bytes) {
  for (unsigned attempt = 0; attempt < 16; ++attempt) {
    const Text temporary = TemporaryName(file, attempt);
    win32::UniqueFileHandle handle(CreateFileW(win32::Wide(temporary), GENERIC_WRITE, 0, nullptr,
                                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle) {
      if (GetLastError() == ERROR_FILE_EXISTS) {
        continue;
      }
      return Text();
    }
    if (!WriteAll(handle.Get(), bytes)) {
      handle.Reset();
      DeleteFileW(win32::Wide(temporary));
      return Text();
    }
    return temporary;
  }
  return Text();
}

bool Exists(const Text& file) {
  return GetFileAttributesW(win32::Wide(file)) != INVALID_FILE_ATTRIBUTES;
}

} // namespace

bool ReplaceFileContent(const Text& file, const std::string& bytes) {
  const Text temporary = WriteDurably(file, bytes);
  if (temporary.empty()) {
    return false;
  }
  // ReplaceFileW gives the new content the old file's permissions (its ACL), attributes and
  // creation time; a file made anew is simply moved into place. Write-through makes that
  // rename reach the disk before the call returns.
  const bool replaced =
      Exists(file)
          ? ReplaceFileW(win32::Wide(file), win32::Wide(temporary), nullptr,
                         REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != FALSE
          : MoveFileExW(win32::Wide(temporary), win32::Wide(file), MOVEFILE_WRITE_THROUGH) != FALSE;
  if (!replaced) {
    DeleteFileW(win32::Wide(temporary));
  }
  return replaced;
}

} // namespace platform
