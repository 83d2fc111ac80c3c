#include "platform/Host.h"

#include "platform/win32/Win32Error.h"

#include <windows.h>

#include <lmcons.h>

#include <string>

#ifdef _MSC_VER
#pragma comment(lib, "advapi32.lib")
#endif

namespace platform {

Text ExecutablePath() {
  // Paths may be longer than MAX_PATH; the buffer grows until the whole name fits.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) {
      return {};
    }
    if (length < buffer.size()) {
      return win32::FromWide(buffer.data(), length);
    }
    if (buffer.size() >= 32768) {
      return {};
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string LogonName() {
  // The whole name; the 25-character limit of the database user's default is applied by
  // the caller that needs it.
  char buffer[UNLEN + 1] = {};
  DWORD size = UNLEN + 1;
  if (!GetUserNameA(buffer, &size)) {
    return {};
  }
  return std::string(buffer);
}

LocalDateTime LocalNow() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

} // namespace platform
