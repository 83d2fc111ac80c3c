#include "platform/Host.h"

#include <climits>
#include <ctime>
#include <pwd.h>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unistd.h>

namespace platform {
namespace {

// readlink without a length limit of our own choosing; empty when the link cannot be read.
std::string ReadLink(const std::string& path) {
  std::string target(PATH_MAX, '\0');
  const ssize_t length = readlink(path.c_str(), target.data(), target.size());
  if (length <= 0) {
    return {};
  }
  target.resize(static_cast<size_t>(length));
  return target;
}

// The kernel marks the executable of a process whose file was replaced or removed after it
// started; the process still runs that program, under its old name.
std::string WithoutDeletedMark(std::string path) {
  constexpr std::string_view mark = " (deleted)";
  if (path.size() > mark.size() && path.ends_with(mark)) {
    path.resize(path.size() - mark.size());
  }
  return path;
}

} // namespace

Text ExecutablePath() {
  return FromUtf8(WithoutDeletedMark(ReadLink("/proc/self/exe")));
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

} // namespace platform
