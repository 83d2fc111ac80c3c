// The program lock as a named mutex of the Global\ namespace: one holder at a time, free
// again once its holder has gone.

#include "platform/ProgramLock.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

TEST(Win32ProgramLock, IsAGlobalMutexWithOneHolderAtATime) {
  const Text name = u"FENQUILPRUEBA" + FromAscii(std::to_string(GetCurrentProcessId())) + u".EXE";
  {
    platform::ProgramLock first(name);
    ASSERT_TRUE(first.IsHeld());
    // Any program of the machine sees the mutex under the global name.
    const std::wstring global = L"Global\\" + std::wstring(name.begin(), name.end());
    HANDLE seen = OpenMutexW(SYNCHRONIZE, FALSE, global.c_str());
    EXPECT_NE(seen, nullptr);
    if (seen != nullptr) {
      CloseHandle(seen);
    }
    platform::ProgramLock second(name);
    EXPECT_FALSE(second.IsHeld());
  }
  platform::ProgramLock afterwards(name);
  EXPECT_TRUE(afterwards.IsHeld());
}

} // namespace
