#include "platform/ProgramLock.h"

#include "base/RuntimeError.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr const char16_t* LockSource = u"ProgramLock";

// /run/lock is the machine's folder for such locks and, unlike /tmp, is never made private
// to one service; /tmp serves where it is missing. The choice rests on the machine alone,
// never on what this user may do there, so every user's copy takes the same file: a folder
// this user cannot write in is reported when the lock cannot be made, not swapped for
// another folder where a second copy would find nothing.
std::string LockFolder() {
  struct stat folder {};
  if (stat("/run/lock", &folder) == 0 && S_ISDIR(folder.st_mode)) {
    return "/run/lock";
  }
  return "/tmp";
}

[[noreturn]] void RaiseLockError(const std::string& path) {
  const int error = errno;
  throw RuntimeError(error, LockSource,
                     FromUtf8("The lock " + path + " could not be taken: " + std::strerror(error)));
}

// Opens the lock file, creating it when it is missing. The lock folder is writable by all
// with the sticky bit, where the kernel may refuse O_CREAT on a file of another user
// (protected_regular), so an existing file is opened without it. The file is readable by
// all, which is all that flock needs, so every user's copy can take it.
int OpenLockFile(const std::string& path) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    const int existing = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (existing >= 0 || errno != ENOENT) {
      return existing;
    }
    const int created = open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (created >= 0) {
      // The creator's umask must not keep other users out.
      fchmod(created, 0644);
      return created;
    }
    if (errno != EEXIST) {
      return -1;
    }
    // Another copy created it between the two calls: open that one.
  }
  return -1;
}

} // namespace

ProgramLock::ProgramLock(const Text& name) {
  const std::string path = LockFolder() + "/" + ToUtf8(name) + ".lock";
  const int fd = OpenLockFile(path);
  if (fd < 0) {
    RaiseLockError(path);
  }
  native_ = fd;
  int result = 0;
  do {
    result = flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) {
    held_ = true;
    return;
  }
  if (errno == EWOULDBLOCK) {
    return;
  }
  close(fd);
  native_ = -1;
  RaiseLockError(path);
}

ProgramLock::~ProgramLock() {
  // Closing the file releases the lock; the file itself stays for the next copy, since
  // removing it could let two copies lock two different files of the same name.
  if (native_ >= 0) {
    close(static_cast<int>(native_));
  }
}

} // namespace platform
