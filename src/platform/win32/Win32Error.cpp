/*
 * Turns Win32 error codes into RuntimeError: the last-error path reads the thread's code and hands
 * it to the explicit-code path, which adds the system's text.
 */
#include "platform/win32/Win32Error.h"

#include "base/NumberText.h"
#include "base/RuntimeError.h"

namespace platform::win32 {

Text ErrorMessage(DWORD error) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  Text message;
  if (length > 0 && buffer != nullptr) {
    message.assign(reinterpret_cast<const char16_t*>(buffer), length);
  }
  // FormatMessageW allocated the buffer, so LocalFree releases it; a failed lookup leaves it null,
  // which LocalFree accepts.
  LocalFree(buffer);
  // Strips these characters in any mix: "Access is denied.\r\n" becomes "Access is denied".
  while (!message.empty() && (message.back() == u'\n' || message.back() == u'\r' ||
                              message.back() == u' ' || message.back() == u'.')) {
    message.pop_back();
  }
  if (message.empty()) {
    return u"Error " + IntegerText(static_cast<int64_t>(error));
  }
  return message;
}

void ThrowSystemError(const char16_t* call, DWORD error) {
  throw RuntimeError(static_cast<int32_t>(error), call, ErrorMessage(error));
}

void ThrowLastError(const char16_t* call) {
  ThrowSystemError(call, GetLastError());
}

HINSTANCE ModuleInstance() {
  return GetModuleHandleW(nullptr);
}

} // namespace platform::win32
