#include "log/Log.h"
#include "platform/Host.h"
#include "platform/win32/Win32EventPump.h"
#include "platform/win32/Win32MainWindow.h"
#include "platform/win32/Win32Socket.h"
#include "platform/win32/Win32Timer.h"
#include "shell/ServicioFenquilTarvel.h"

#include <windows.h>

#include <filesystem>

// The Windows entry point: the same program as on Linux, on the Win32 window, timer, socket
// and message queue.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // The layout is given in pixels at 96 dpi; the window scales it to the screen's dpi
  // itself, which Windows then leaves sharp instead of stretching the whole window.
  SetProcessDPIAware();

  // config.ini, the logs and the pictures all live beside the executable.
  const Text applicationFolder =
      std::filesystem::path(platform::ExecutablePath()).parent_path().u16string();
  Log::SetFolder(applicationFolder);

  platform::win32::Win32MainWindow window;
  Log::SetMessageBox([&window](const Text& message) { window.ShowCriticalMessage(message); });
  platform::win32::Win32Timer timer;
  platform::win32::Win32Socket winsock;
  platform::win32::Win32EventPump pump;
  ServicioFenquilTarvel shell(window, timer, winsock, pump, applicationFolder);

  if (shell.Form_Load() == ServicioFenquilTarvel::LoadResult::EndSilently) {
    return 0;
  }
  // Closing the window ends the program at once, even while a cycle waits for the service
  // inside a nested message loop or for the database on the worker thread: a copy lingering
  // there would make the next start end silently as a second copy. Every log line is already
  // on disk and nothing else is kept, so there is nothing to flush; the database connection
  // and the socket go with the process. TerminateProcess runs no destructor and, unlike
  // ExitProcess, no library's detach code either: a driver whose call was cut short on the
  // worker thread may still hold its own locks, and its detach code must not wait for them.
  window.SetClosedHandler([] { TerminateProcess(GetCurrentProcess(), 0); });
  window.Show();

  MSG message{};
  // GetMessage sleeps until a message arrives (a tick, a click, the socket); -1 is an error
  // of the call itself, which ends the loop like WM_QUIT does.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  Log::SetMessageBox(nullptr);
  return static_cast<int>(message.wParam);
}
