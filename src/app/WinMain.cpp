#include "platform/Host.h"
#include "platform/win32/Win32Error.h"
#include "platform/win32/Win32EventPump.h"
#include "platform/win32/Win32MainWindow.h"
#include "platform/win32/Win32Socket.h"
#include "platform/win32/Win32Timer.h"
#include "shell/ServicioFenquilTarvel.h"
#include "shell/UnknownError.h"

#include <windows.h>

#include <filesystem>
#include <memory>
#include <vector>

namespace {

// Where an error that escapes everything else happened: start-up (the window, its timer and
// socket, the load) until the window is shown, then the message loop.
constexpr const char16_t* StartUpPlace = u"Form Load";
constexpr const char16_t* MessageLoopPlace = u"WinMain";

// config.ini, the logs and the pictures all live beside the executable.
Text ApplicationFolder() {
  return std::filesystem::path(platform::ExecutablePath()).parent_path().u16string();
}

int RunProgram(const char16_t*& place) {
  const Text applicationFolder = ApplicationFolder();

  platform::win32::Win32MainWindow window;
  platform::win32::Win32Timer timer;
  platform::win32::Win32Socket socket;
  platform::win32::Win32EventPump pump;
  ServicioFenquilTarvel shell(window, timer, socket, pump, applicationFolder, {},
                              [] { return std::make_unique<platform::win32::Win32Socket>(); });

  if (shell.Form_Load() == ServicioFenquilTarvel::LoadResult::EndSilently) {
    return 0;
  }
  // After a crash or a hang, Windows' error reporting starts the program again (for a
  // program that had run a minute or more). Not after a reboot: whether it starts with the
  // session is the operator's choice, the "Iniciar con Windows" item.
  RegisterApplicationRestart(nullptr, RESTART_NO_REBOOT);
  // Closing the window, or the session's end, ends the program at once, or once the marks of
  // a reply under way are done (RequestClose; the session's end is held meanwhile). Every
  // log line is already on disk and nothing else is kept, so there is nothing to flush; the
  // database connection, the socket and the lock go with the process. TerminateProcess runs
  // no destructor and, unlike ExitProcess, no library's detach code either: a driver whose
  // call was left on the worker thread may still hold its own locks, and its detach code
  // must not wait for them.
  const auto end = [] { TerminateProcess(GetCurrentProcess(), 0); };
  window.SetClosedHandler([&shell, end] { shell.RequestClose(end); });
  window.SetSessionEndingHandler([&shell, end] { return !shell.RequestClose(end); });
  window.Show();
  place = MessageLoopPlace;

  MSG message{};
  // GetMessage sleeps until a message arrives (a tick, a click, the socket); -1 is an error
  // of the call itself, which ends the loop like WM_QUIT does.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

// The lines of the log, one per row, in a critical message box of the program's own title.
// No window is its owner: the window may be what failed, and it is gone by now.
void ShowCriticalMessage(const std::vector<Text>& lines) {
  Text message;
  for (const Text& line : lines) {
    message += (message.empty() ? u"" : u"\r\n") + line;
  }
  const Text title = platform::win32::ApplicationTitle();
  MessageBoxW(nullptr, platform::win32::Wide(message), platform::win32::Wide(title),
              MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

} // namespace

// The Windows entry point: the same program as on Linux, on the Win32 window, timer, socket
// and message queue.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  const char16_t* place = StartUpPlace;
  try {
    return RunProgram(place);
  } catch (...) {
    // Nothing may end the program without a word: the log says where and what, and so does
    // a message box, since the operator may be watching a window that never appeared.
    ShowCriticalMessage(UnknownError::LogInFolder(ApplicationFolder(), place));
    return EXIT_FAILURE;
  }
}
