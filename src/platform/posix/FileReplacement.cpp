#include "platform/FileReplacement.h"

#include <cerrno>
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

// The temporary file, complete and on the disk. Created readable by its owner only before
// any byte goes in, since the content may be the database password.
bool WriteDurably(const std::string& path, const std::string& bytes) {
  FileDescriptor file(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!file.IsOpen()) {
    return false;
  }
  // A temporary file left by an earlier crash keeps its old mode through O_CREAT.
  if (fchmod(file.Get(), 0600) != 0) {
    return false;
  }
  if (!WriteAll(file.Get(), bytes) || fsync(file.Get()) != 0) {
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
  const std::string temporary = path.string() + ".tmp";
  if (!WriteDurably(temporary, bytes) || rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  return FlushFolderOf(path);
}

} // namespace platform
