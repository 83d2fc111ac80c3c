#include "support/TestSystem.h"

#include <windows.h>

#include <vector>

namespace support {

std::optional<std::string> Environment(const std::string& name) {
  const DWORD size = GetEnvironmentVariableA(name.c_str(), nullptr, 0);
  if (size == 0) {
    return std::nullopt;
  }
  std::string value(size, '\0');
  const DWORD length = GetEnvironmentVariableA(name.c_str(), value.data(), size);
  value.resize(length);
  return value;
}

void SetEnvironment(const std::string& name, const std::string& value) {
  SetEnvironmentVariableA(name.c_str(), value.c_str());
}

std::string DriverPath(const std::filesystem::path& path) {
  // Wine's kernel32 names the Linux file behind a Windows path; Windows itself has no such
  // function, and its drivers take Windows paths.
  using UnixFileName = char*(__cdecl*)(const wchar_t*);
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  const auto toUnix = reinterpret_cast<UnixFileName>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_unix_file_name")));
  if (toUnix == nullptr) {
    return path.string();
  }
  char* unixName = toUnix(path.wstring().c_str());
  if (unixName == nullptr) {
    return path.string();
  }
  std::string converted(unixName);
  HeapFree(GetProcessHeap(), 0, unixName);
  return converted;
}

} // namespace support
