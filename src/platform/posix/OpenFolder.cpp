// Opening a folder in the desktop's file manager: xdg-open picks the one the user set.

#include "platform/Host.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {
namespace {

// Closes every descriptor from first on, in a forked child: close_range where the kernel has
// it, else one close per possible descriptor (close is async-signal-safe).
void CloseDescriptorsFrom(int first, long highest) {
#ifdef SYS_close_range
  if (syscall(SYS_close_range, static_cast<unsigned>(first), ~0U, 0U) == 0) {
    return;
  }
#endif
  for (long fd = first; fd < (highest > 0 ? highest : 1024); ++fd) {
    close(static_cast<int>(fd));
  }
}

} // namespace

void OpenFolderInFileManager(const Text& folder) {
  // Everything the child needs is prepared before fork: a program with threads may only
  // call async-signal-safe functions in a forked child.
  const std::string path = ToUtf8(folder);
  char program[] = "xdg-open";
  char* const arguments[] = {program, const_cast<char*>(path.c_str()), nullptr};
  const long highest = sysconf(_SC_OPEN_MAX);

  // Two forks: the middle child ends at once and is reaped here, so this process waits for
  // nothing more than a fork, and xdg-open, an orphan now, is reaped by init whenever the
  // file manager it starts lets it end. No zombie is left behind either way.
  const pid_t middle = fork();
  if (middle < 0) {
    return;
  }
  if (middle == 0) {
    if (fork() == 0) {
      // Its own session, so the program's terminal and its signals do not reach it, and
      // nothing of ours on its standard streams.
      setsid();
      const int nothing = open("/dev/null", O_RDWR);
      if (nothing >= 0) {
        dup2(nothing, STDIN_FILENO);
        dup2(nothing, STDOUT_FILENO);
        dup2(nothing, STDERR_FILENO);
      }
      // Nothing else of ours either: the database's socket, the lock file and any
      // descriptor a library opened without close-on-exec would live on in the file manager.
      CloseDescriptorsFrom(STDERR_FILENO + 1, highest);
      execvp(program, arguments);
      _exit(127);
    }
    _exit(0);
  }
  int status = 0;
  while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
}

} // namespace platform
