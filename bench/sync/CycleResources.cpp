// Resident memory and CPU of the window while a cycle waits 10 s for the service: the real
// window, timer, socket and event pump, the shell and the cycle, a SQLite POS database
// through ODBC (SQLite's texts in place of the T-SQL ones) and a service that answers late.
// Prints the CPU share of one core and the peak resident memory.

#include "db/BaseDatos.h"
#include "log/Log.h"
#include "platform/qt/QtEventPump.h"
#include "platform/qt/QtMainWindow.h"
#include "platform/qt/QtSocket.h"
#include "platform/qt/QtTimer.h"
#include "shell/ServicioFenquilTarvel.h"
#include "support/OdbcTestEnvironment.h"
#include "support/PosDatabase.h"
#include "support/ServiceDouble.h"
#include "support/TempAppFolder.h"
#include "sync/SyncCycle.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

using namespace std::chrono_literals;

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long PeakResidentKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) {
      return std::stol(line.substr(6));
    }
  }
  return -1;
}

} // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  OdbcTestEnvironment::UseSqlServerDriver(OdbcTestEnvironment::Driver::SQLite);
  QApplication application(argc, argv);

  TempAppFolder app;
  PosDatabase pos((app.Path() / "pos.db").string());
  for (int i = 1; i <= 10; ++i) {
    PosDatabase::Ticket ticket;
    ticket.folio = std::to_string(i);
    ticket.code = "C" + ticket.folio;
    pos.AddTicket(ticket);
    PosDatabase::Item item;
    item.code = ticket.code;
    pos.AddItem(item);
  }
  support::ServiceDouble service;
  service.SetDefault(support::Reply::Late(10s, "[]"));
  app.WriteBytes("config.ini", "[Fenquil]\r\nTimeSincMins=0.0166667\r\nNameDB=" + pos.Path() +
                                   "\r\nURLFenquil=" + service.Url() + "\r\n");

  platform::QtMainWindow window;
  platform::QtTimer timer;
  platform::QtSocket winsock;
  platform::QtEventPump pump;
  ServicioFenquilTarvel shell(window, timer, winsock, pump, app.Folder(), [] { return 1; });
  shell.Form_Load();
  shell.SetCycleRunner([](Sync::SyncCycleEnvironment environment) {
    return PosDatabase::RunCycle(environment, PosDatabase::MarkStatement(), 30s, 120s);
  });
  window.Show();

  // The first tick comes after 1 s and its cycle then waits about 10 s for the answer.
  // The window's events go on while the cycle waits, so these two timers fire meanwhile.
  double cpuAtStart = 0;
  double cpuAtEnd = 0;
  QTimer::singleShot(2000, [&] { cpuAtStart = CpuSeconds(); });
  QTimer::singleShot(10000, [&] { cpuAtEnd = CpuSeconds(); });
  // The benchmark is the event loop: it sleeps between events, so the CPU measured is the
  // window's own (processEvents with a time limit would poll instead).
  QEventLoop loop;
  QTimer::singleShot(12500, &loop, &QEventLoop::quit);
  loop.exec();
  const double share = (cpuAtEnd - cpuAtStart) / 8.0;
  std::printf("requests during the wait: %zu (ticks during the wait are skipped)\n",
              service.Requests().size());
  std::printf("CPU while the cycle waits for a 10 s answer: %.3f %% of a core\n", share * 100);
  std::printf("peak resident memory: %.1f MB\n",
              static_cast<double>(PeakResidentKilobytes()) / 1024);
  return 0;
}
