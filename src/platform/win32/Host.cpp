#include "platform/Host.h"

#include "base/RuntimeError.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <lmcons.h>
#include <tlhelp32.h>

#include <string>

#ifdef _MSC_VER
#pragma comment(lib, "advapi32.lib")
#endif

namespace platform {
namespace {

// wchar_t is a UTF-16 code unit on Windows, the same as the program's own text.
Text FromWide(const wchar_t* text, size_t length) {
  return Text(reinterpret_cast<const char16_t*>(text), length);
}

Text FromWide(const wchar_t* text) {
  return FromWide(text, std::char_traits<wchar_t>::length(text));
}

// Closes a kernel handle when the scope ends, also when the snapshot walk stops early.
class HandleCloser {
public:
  explicit HandleCloser(HANDLE handle) : handle_(handle) {}
  ~HandleCloser() {
    if (handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr) {
      CloseHandle(handle_);
    }
  }
  HandleCloser(const HandleCloser&) = delete;
  HandleCloser& operator=(const HandleCloser&) = delete;

private:
  HANDLE handle_;
};

// The process list could not be read: raised with the system's error number, so the caller's
// error handler ends start-up.
[[noreturn]] void RaiseProcessListError(const char16_t* call) {
  const DWORD error = GetLastError();
  throw RuntimeError(static_cast<int32_t>(error), call,
                     u"The list of running programs could not be read");
}

} // namespace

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
      return FromWide(buffer.data(), length);
    }
    if (buffer.size() >= 32768) {
      return {};
    }
    buffer.resize(buffer.size() * 2);
  }
}

int32_t CountProcessesNamed(const Text& name) {
  // The tool-help snapshot lists every process of the machine, whatever its user, with its
  // executable file name, and needs no service that may be switched off.
  // A list that cannot be read is an error, not a count of 0: start-up must not take it
  // for "no other copy runs".
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) {
    RaiseProcessListError(u"CreateToolhelp32Snapshot");
  }
  HandleCloser closer(snapshot);
  const Text wanted = ToLowerText(name);
  int32_t count = 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  BOOL more = Process32FirstW(snapshot, &entry);
  if (!more) {
    RaiseProcessListError(u"Process32FirstW");
  }
  for (; more; more = Process32NextW(snapshot, &entry)) {
    if (ToLowerText(FromWide(entry.szExeFile)) == wanted) {
      ++count;
    }
  }
  return count;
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

bool IsStartedWithSession() {
  return false;
}

bool SetStartedWithSession(bool) {
  return false;
}

void OpenFolderInFileManager(const Text&) {}

} // namespace platform
