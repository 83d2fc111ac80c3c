#include "log/Log.h"
#include "platform/Host.h"
#include "platform/qt/QtEventPump.h"
#include "platform/qt/QtMainWindow.h"
#include "platform/qt/QtSocket.h"
#include "platform/qt/QtTimer.h"
#include "shell/ServicioFenquilTarvel.h"

#include <QApplication>

#include <cstdlib>
#include <filesystem>

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);

  // config.ini, the logs and the pictures all live beside the executable.
  const Text applicationFolder =
      std::filesystem::path(platform::ExecutablePath()).parent_path().u16string();
  Log::SetFolder(applicationFolder);

  platform::QtMainWindow window;
  Log::SetMessageBox([&window](const Text& message) { window.ShowCriticalMessage(message); });
  platform::QtTimer timer;
  platform::QtSocket winsock;
  platform::QtEventPump pump;
  ServicioFenquilTarvel shell(window, timer, winsock, pump, applicationFolder);

  if (shell.Form_Load() == ServicioFenquilTarvel::LoadResult::EndSilently) {
    return 0;
  }
  // Closing the window ends the program at once, even while a cycle waits for the service
  // inside the window's event queue: a copy lingering there would make the next start end
  // silently as a second copy. Every log line is already on disk and nothing else is kept,
  // so there is nothing to flush; the database connection and the socket go with the process.
  QObject::connect(&application, &QGuiApplication::lastWindowClosed, [] { std::quick_exit(0); });
  window.Show();
  const int exitCode = application.exec();
  // The message box needs the window, which goes before the log's last possible use.
  Log::SetMessageBox(nullptr);
  return exitCode;
}
