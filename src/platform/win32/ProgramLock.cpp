#include "platform/ProgramLock.h"

#include "base/RuntimeError.h"
#include "platform/win32/Win32Error.h"
#include "platform/win32/Win32Handles.h"

#include <windows.h>

namespace platform {

ProgramLock::ProgramLock(const Text& name) {
  // The Global\ namespace is shared by every session of the machine, so a copy started by
  // another user, or in another remote session, finds the mutex too.
  const Text mutexName = u"Global\\" + name;
  SetLastError(ERROR_SUCCESS);
  win32::UniqueKernelHandle mutex(CreateMutexW(nullptr, FALSE, win32::Wide(mutexName)));
  const DWORD error = GetLastError();
  if (!mutex) {
    // A mutex made by a copy of another user is there but closed to us: that copy runs.
    if (error == ERROR_ACCESS_DENIED) {
      return;
    }
    throw RuntimeError(static_cast<int32_t>(error), u"CreateMutexW", win32::ErrorMessage(error));
  }
  if (error == ERROR_ALREADY_EXISTS) {
    return;
  }
  // The mutex exists as long as a handle to it is open; owning it is not needed, and a
  // copy that ends, however it ends, closes its handle.
  native_ = reinterpret_cast<intptr_t>(mutex.Release());
  held_ = true;
}

ProgramLock::~ProgramLock() {
  if (held_) {
    CloseHandle(reinterpret_cast<HANDLE>(native_));
  }
}

} // namespace platform
