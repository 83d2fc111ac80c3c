// The start with the session on Windows: a value under the current user's Run key, which
// Explorer runs at every logon of that user.

#include "platform/Host.h"

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#ifdef _MSC_VER
#pragma comment(lib, "advapi32.lib")
#endif

namespace platform {
namespace {

constexpr const wchar_t* RunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// Where Task Manager's Startup page records an entry it switched off, under the same name.
constexpr const wchar_t* ApprovedKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
constexpr const wchar_t* ValueName = L"ServicioFenquilTarvel";

class Key {
public:
  Key(const wchar_t* path, REGSAM access) {
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, access, &key_) != ERROR_SUCCESS) {
      key_ = nullptr;
    }
  }
  ~Key() {
    if (key_ != nullptr) {
      RegCloseKey(key_);
    }
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY Get() const { return key_; }
  explicit operator bool() const { return key_ != nullptr; }

private:
  HKEY key_ = nullptr;
};

std::optional<std::vector<BYTE>> ReadValue(const wchar_t* path, DWORD* type) {
  const Key key(path, KEY_QUERY_VALUE);
  if (!key) {
    return std::nullopt;
  }
  DWORD size = 0;
  if (RegQueryValueExW(key.Get(), ValueName, nullptr, type, nullptr, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::vector<BYTE> data(size + sizeof(wchar_t));
  if (RegQueryValueExW(key.Get(), ValueName, nullptr, type, data.data(), &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  data.resize(size);
  return data;
}

// The program a Run value starts: the quoted path, or, unquoted, the text up to the first
// blank, with environment variables expanded for an expandable value.
std::wstring ProgramOf(const std::vector<BYTE>& data, DWORD type) {
  std::wstring command(reinterpret_cast<const wchar_t*>(data.data()),
                       data.size() / sizeof(wchar_t));
  command.resize(wcsnlen(command.c_str(), command.size()));
  if (type == REG_EXPAND_SZ) {
    std::wstring expanded(32768, L'\0');
    const DWORD length = ExpandEnvironmentStringsW(command.c_str(), expanded.data(),
                                                   static_cast<DWORD>(expanded.size()));
    if (length > 0 && length <= expanded.size()) {
      command = expanded.c_str();
    }
  }
  if (command.starts_with(L'"')) {
    const size_t closing = command.find(L'"', 1);
    return closing == std::wstring::npos ? std::wstring() : command.substr(1, closing - 1);
  }
  return command.substr(0, command.find(L' '));
}

// Task Manager marks a switched-off entry with an odd first byte (3), an enabled one with
// an even one (2).
bool IsSwitchedOffInTaskManager() {
  DWORD type = 0;
  const auto approval = ReadValue(ApprovedKey, &type);
  return approval && type == REG_BINARY && !approval->empty() && ((*approval)[0] & 1) != 0;
}

bool SamePath(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

std::wstring Wide(const Text& text) {
  return std::wstring(reinterpret_cast<const wchar_t*>(text.data()), text.size());
}

} // namespace

bool IsStartedWithSession() {
  DWORD type = 0;
  const auto data = ReadValue(RunKey, &type);
  if (!data || (type != REG_SZ && type != REG_EXPAND_SZ)) {
    return false;
  }
  return SamePath(ProgramOf(*data, type), Wide(ExecutablePath())) && !IsSwitchedOffInTaskManager();
}

bool SetStartedWithSession(bool start) {
  HKEY run = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, RunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &run,
                      nullptr) != ERROR_SUCCESS) {
    return false;
  }
  LSTATUS result = ERROR_SUCCESS;
  if (start) {
    // Quoted, so that a path with blanks names one program.
    const std::wstring command = L"\"" + Wide(ExecutablePath()) + L"\"";
    result =
        RegSetValueExW(run, ValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                       static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
  } else {
    result = RegDeleteValueW(run, ValueName);
    if (result == ERROR_FILE_NOT_FOUND) {
      result = ERROR_SUCCESS;
    }
  }
  RegCloseKey(run);
  if (start && result == ERROR_SUCCESS) {
    // The operator's new choice overrides an earlier switch-off in Task Manager.
    const Key approved(ApprovedKey, KEY_SET_VALUE);
    if (approved) {
      RegDeleteValueW(approved.Get(), ValueName);
    }
  }
  return result == ERROR_SUCCESS;
}

} // namespace platform
