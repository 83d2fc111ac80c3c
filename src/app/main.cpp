#include "platform/Host.h"
#include "platform/qt/QtEventPump.h"
#include "platform/qt/QtMainWindow.h"
#include "platform/qt/QtSocket.h"
#include "platform/qt/QtTimer.h"
#include "shell/Log.h"
#include "shell/ServicioFenquilTarvel.h"

#include <QApplication>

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
  window.Show();
  const int exitCode = application.exec();
  // The message box needs the window, which goes before the log's last possible use.
  Log::SetMessageBox(nullptr);
  return exitCode;
}
