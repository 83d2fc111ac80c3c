#pragma once

#include "base/Text.h"

#include <cstdint>

namespace platform {

// A lock of the whole machine, named after the program, that the first copy of the program
// holds for as long as it runs: a copy that finds it taken knows that another copy runs,
// under whatever user. Two copies started at the same moment cannot both miss each other, as
// they could when each counted the running processes. The operating system releases the
// lock when its holder ends, however it ends.
class ProgramLock {
public:
  // Tries to take the lock of the program called name (a file name, without folders).
  // Raises a RuntimeError when the lock cannot be made or checked at all, so that no copy
  // takes such a failure for "no other copy runs" or for "another copy runs"; its
  // description names the lock and says why.
  explicit ProgramLock(const Text& name);
  ~ProgramLock();
  ProgramLock(const ProgramLock&) = delete;
  ProgramLock& operator=(const ProgramLock&) = delete;

  // Whether this copy got the lock; false when another copy holds it.
  bool IsHeld() const { return held_; }

private:
  // The open lock file on POSIX, the mutex handle on Windows.
  intptr_t native_ = -1;
  bool held_ = false;
};

} // namespace platform
