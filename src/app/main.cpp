#include "platform/Host.h"
#include "platform/qt/QtEventPump.h"
#include "platform/qt/QtMainWindow.h"
#include "platform/qt/QtSocket.h"
#include "platform/qt/QtTerminationSignals.h"
#include "platform/qt/QtTimer.h"
#include "shell/ServicioFenquilTarvel.h"
#include "shell/UnknownError.h"

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

// Where an error that escapes everything else happened: start-up until the window is shown,
// then the window's own event loop.
constexpr const char16_t* StartUpPlace = u"Form Load";
constexpr const char16_t* EventLoopPlace = u"main";

// config.ini, the logs and the pictures all live beside the executable.
Text ApplicationFolder() {
  return std::filesystem::path(platform::ExecutablePath()).parent_path().u16string();
}

int RunProgram(QApplication& application, const char16_t*& place) {
  const Text applicationFolder = ApplicationFolder();

  platform::QtMainWindow window;
  platform::QtTimer timer;
  platform::QtSocket socket;
  platform::QtEventPump pump;
  ServicioFenquilTarvel shell(window, timer, socket, pump, applicationFolder, {},
                              [] { return std::make_unique<platform::QtSocket>(); });

  if (shell.Form_Load() == ServicioFenquilTarvel::LoadResult::EndSilently) {
    return 0;
  }
  // Closing the window, or the session's end, ends the program at once, or once the marks of
  // a reply under way are done (RequestClose). Every log line is already on disk and nothing
  // else is kept, so there is nothing to flush: quick_exit runs no destructor, which would
  // wait for a database call that may never return; the connection, the socket and the lock
  // go with the process.
  const auto end = [] { std::quick_exit(0); };
  application.setQuitOnLastWindowClosed(false);
  QObject::connect(&application, &QGuiApplication::lastWindowClosed,
                   [&shell, end] { shell.RequestClose(end); });
  platform::QtTerminationSignals sessionEnd([&shell, end] { shell.RequestClose(end); });
  window.Show();
  place = EventLoopPlace;
  const int exitCode = application.exec();
  return exitCode;
}

} // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  const char16_t* place = StartUpPlace;
  try {
    return RunProgram(application, place);
  } catch (...) {
    // Nothing may end the program without a word: the log says where and what. The window
    // is gone with the error, so the log's message box falls back to standard error.
    UnknownError::LogInFolder(ApplicationFolder(), place);
    return EXIT_FAILURE;
  }
}
