#pragma once

#include "base/Text.h"

#include <windows.h>

#include <string>

namespace platform::win32 {

// The one checking point for Win32 failures: throws RuntimeError with the error code that
// GetLastError (or WSAGetLastError, which reads the same slot) holds, the failing call's
// name as the source and the system's text for the code as the description.
[[noreturn]] void ThrowLastError(const char16_t* call);
// The same for an error code the failing call returned itself.
[[noreturn]] void ThrowSystemError(const char16_t* call, DWORD error);

// The system's message for an error code, without its trailing line break; "Error " and the
// number when the system has none.
Text ErrorMessage(DWORD error);

// Returns value, or throws the last error when it reads as failure (null, FALSE, 0).
template <typename T> T Check(T value, const char16_t* call) {
  if (!value) {
    ThrowLastError(call);
  }
  return value;
}

// The module (executable) that holds the resources and owns the window classes.
HINSTANCE ModuleInstance();

// wchar_t is a UTF-16 code unit on Windows, the same as the program's own text.
inline const wchar_t* Wide(const Text& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}
inline Text FromWide(const wchar_t* text, size_t length) {
  return Text(reinterpret_cast<const char16_t*>(text), length);
}
inline Text FromWide(const wchar_t* text) {
  return FromWide(text, std::char_traits<wchar_t>::length(text));
}

} // namespace platform::win32
