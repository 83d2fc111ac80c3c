#include "platform/Host.h"

#include <cctype>
#include <climits>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <pwd.h>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace platform {
namespace {

// readlink without a length limit of our own choosing; empty when the link cannot be read
// (another user's process, a kernel thread, a process that has just ended).
std::string ReadLink(const std::string& path) {
  std::string target(PATH_MAX, '\0');
  const ssize_t length = readlink(path.c_str(), target.data(), target.size());
  if (length <= 0) {
    return {};
  }
  target.resize(static_cast<size_t>(length));
  return target;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The kernel marks the executable of a process whose file was replaced or removed after it
// started; the process still runs that program, so it still counts under its name.
std::string WithoutDeletedMark(std::string path) {
  constexpr std::string_view mark = " (deleted)";
  if (path.size() > mark.size() && path.ends_with(mark)) {
    path.resize(path.size() - mark.size());
  }
  return path;
}

// The executable file name of one process. The exe link is readable only for our own
// processes, but the count must be machine-wide, so other users' processes are named by the
// first word of their command line; comm is not used because the kernel cuts it to 15 bytes.
std::string ProcessFileName(const std::string& pid) {
  const std::string folder = "/proc/" + pid;
  std::string exe = ReadLink(folder + "/exe");
  if (!exe.empty()) {
    return BaseName(WithoutDeletedMark(std::move(exe)));
  }
  std::ifstream cmdline(folder + "/cmdline", std::ios::binary);
  std::string argv0;
  std::getline(cmdline, argv0, '\0');
  return BaseName(argv0);
}

bool IsProcessFolder(const char* name) {
  if (*name == '\0') {
    return false;
  }
  for (const char* c = name; *c != '\0'; ++c) {
    if (!std::isdigit(static_cast<unsigned char>(*c))) {
      return false;
    }
  }
  return true;
}

} // namespace

Text ExecutablePath() {
  return FromUtf8(WithoutDeletedMark(ReadLink("/proc/self/exe")));
}

int32_t CountProcessesNamed(const Text& name) {
  const Text wanted = ToLowerText(name);
  DIR* proc = opendir("/proc");
  if (proc == nullptr) {
    return 0;
  }
  int32_t count = 0;
  while (const dirent* entry = readdir(proc)) {
    if (!IsProcessFolder(entry->d_name)) {
      continue;
    }
    const std::string fileName = ProcessFileName(entry->d_name);
    if (!fileName.empty() && ToLowerText(FromUtf8(fileName)) == wanted) {
      ++count;
    }
  }
  closedir(proc);
  return count;
}

std::string LogonName() {
  // The effective user is the one whose rights the program runs with, which is what a
  // database login on its behalf should be named after.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_name != nullptr) {
    return found->pw_name;
  }
  char login[256] = {};
  if (getlogin_r(login, sizeof login) == 0) {
    return login;
  }
  return {};
}

LocalDateTime LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
          local.tm_hour,        local.tm_min,     local.tm_sec};
}

bool IsStartedWithSession() {
  return false;
}

bool SetStartedWithSession(bool) {
  return false;
}

void OpenFolderInFileManager(const Text&) {}

} // namespace platform
