// Opening a folder in the desktop's file manager: the shell's "open" verb on a folder is
// what a double click in Explorer does.

#include "platform/Host.h"

#include <windows.h>

#include <shellapi.h>

#include <string>

#ifdef _MSC_VER
#pragma comment(lib, "shell32.lib")
#endif

namespace platform {

void OpenFolderInFileManager(const Text& folder) {
  // ShellExecuteW hands the folder to Explorer and returns without waiting for the window.
  const std::wstring path(reinterpret_cast<const wchar_t*>(folder.data()), folder.size());
  ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

} // namespace platform
