#pragma once

#include "base/Text.h"

#include <cstdint>
#include <string>

// What the program needs of the operating system, one implementation per OS
// (posix/, win32/).
namespace platform {

// The full path of the running executable.
Text ExecutablePath();

// The number of processes on the whole machine, of any user, whose executable file name
// equals name, compared without regard to case. The caller is among them.
int32_t CountProcessesNamed(const Text& name);

// The logon name of the user running the program, as bytes in the ANSI code page.
std::string LogonName();

struct LocalDateTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// The local date and time now.
LocalDateTime LocalNow();

// Whether the current user's session starts this executable when it begins (the Run key's
// value on Windows, an XDG autostart .desktop file on Linux), as it actually is now.
bool IsStartedWithSession();
// Registers or removes that start; false when it could not be done.
bool SetStartedWithSession(bool start);
// Opens a folder in the desktop's file manager without waiting for it.
void OpenFolderInFileManager(const Text& folder);

} // namespace platform
