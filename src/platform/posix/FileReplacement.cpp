#include "platform/FileReplacement.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Closes a file descriptor when the scope ends, whichever step failed.
class FileDescriptor {
public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) {
      close(fd_);
    }
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int Get() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  // Closes now and says whether the close itself went well (NFS reports late write errors
  // there).
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return close(fd) == 0;
  }

private:
  int fd_;
};

bool WriteAll(int fd, const std::string& bytes) {
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t count = write(fd, bytes.data() + written, bytes.size() - written);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count <= 0) {
      return false;
    }
    written += static_cast<size_t>(count);
  }
  return true;
}

// The old file's mode and owner, which the new content keeps; nothing when there is no old
// file, and then the new one is readable by its owner only, since the settings may hold the
// database password.
struct Ownership {
  mode_t mode = 0600;
  uid_t owner = 0;
  gid_t group = 0;
  bool inherited = false;
};

bool ReadOwnership(const std::filesystem::path& file, Ownership& ownership) {
  struct stat old {};
  if (stat(file.c_str(), &old) != 0) {
    return errno == ENOENT;
  }
  ownership = {old.st_mode & 07777, old.st_uid, old.st_gid, true};
  return true;
}

// Gives the temporary file the old file's owner, then its mode (a change of owner clears the
// set-id bits). Another user's file cannot be given away by an ordinary user: rather than
// make it this user's, the replacement is refused. A group this user is not in is let go.
bool ApplyOwnership(int fd, const Ownership& ownership) {
  if (ownership.inherited && fchown(fd, ownership.owner, ownership.group) != 0 &&
      ownership.owner != geteuid()) {
    return false;
  }
  return fchmod(fd, ownership.mode) == 0;
}

// The temporary file, beside the old one so that the rename stays on one file system,
// complete and on the disk. mkostemp creates a name of its own with O_EXCL, so a file or a
// link planted under some name is never opened, let alone followed; the file starts
// readable by its owner only, before any byte goes in.
bool WriteDurably(std::string& temporary, const std::string& bytes, const Ownership& ownership) {
  FileDescriptor file(mkostemp(temporary.data(), O_CLOEXEC));
  if (!file.IsOpen()) {
    temporary.clear();
    return false;
  }
  if (!ApplyOwnership(file.Get(), ownership) || !WriteAll(file.Get(), bytes) ||
      fsync(file.Get()) != 0) {
    return false;
  }
  return file.Close();
}

// A rename is an entry of the folder; until the folder is flushed a power cut may bring back
// the old entry or none at all.
bool FlushFolderOf(const std::filesystem::path& file) {
  std::filesystem::path folder = file.parent_path();
  if (folder.empty()) {
    folder = ".";
  }
  FileDescriptor handle(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return handle.IsOpen() && fsync(handle.Get()) == 0;
}

} // namespace

bool ReplaceFileContent(const Text& file, const std::string& bytes) {
  const std::filesystem::path path(file);
  Ownership ownership;
  if (!ReadOwnership(path, ownership)) {
    return false;
  }
  std::string temporary = path.string() + ".XXXXXX";
  if (!WriteDurably(temporary, bytes, ownership) || rename(temporary.c_str(), path.c_str()) != 0) {
    if (!temporary.empty()) {
      unlink(temporary.c_str());
    }
    return false;
  }
  return FlushFolderOf(path);
}

} // namespace platform
