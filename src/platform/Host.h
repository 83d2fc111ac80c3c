#pragma once

#include "base/Text.h"

#include <cstdint>
#include <string>

// What the program needs of the operating system, one implementation per OS
// (posix/, win32/).
namespace platform {

// The full path of the running executable.
Text ExecutablePath();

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

} // namespace platform
