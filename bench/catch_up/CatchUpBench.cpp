// Catching up after an outage: 2,000 tickets pending at start, the default tick of 30 s, a
// service that accepts every ticket it is sent. The real window, timer, socket, event pump,
// shell and cycle, a SQLite POS database through ODBC (SQLite's texts in place of the T-SQL
// ones) and the service double. Goal: every ticket marked within 60 s of start, none lost,
// none marked or posted twice. Prints the figures.

#include "db/BaseDatos.h"
#include "log/Log.h"
#include "platform/qt/QtEventPump.h"
#include "platform/qt/QtMainWindow.h"
#include "platform/qt/QtSocket.h"
#include "platform/qt/QtTimer.h"
#include "shell/ServicioFenquilTarvel.h"
#include "support/FormDecoding.h"
#include "support/OdbcTestEnvironment.h"
#include "support/PosDatabase.h"
#include "support/ServiceDouble.h"
#include "support/TempAppFolder.h"
#include "sync/SyncCycle.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

using namespace std::chrono_literals;

constexpr int Tickets = 2000;
constexpr double GoalSeconds = 60;
constexpr qint64 LimitMilliseconds = 180000;

// Counts every mark, so a ticket marked twice shows.
constexpr char16_t CountingMark[] =
    u"update tickets set sincronizado = 1, marcas = marcas + 1 where cfdi_codigo_unico = ?";

// The CPU this process used (the window, the database driver and the service double alike),
// which says more than the time on a busy machine.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void FillBacklog(PosDatabase& pos) {
  const std::string numbers = "with recursive n(i) as (select 1 union all select i + 1 from n"
                              " where i < " +
                              std::to_string(Tickets) + ") ";
  pos.Execute("insert into tickets (folio, fecha_corte, fecha_venta, cierre, importe_original,"
              " descuento, importe_venta, impuesto, impuesto_porc, formapago, cfdi_codigo_unico,"
              " personas, mesa, mesero) " +
              numbers +
              "select i, '2023-01-10', '2023-01-10 13:45:00', '2023-01-10 14:05:00', 116, 0, 116,"
              " 16, 0.16, '1', 'C' || i, 2, '5', 'ANA' from n");
  pos.Execute("insert into items (codigo, nombre_completo, cantidad, unitario_original,"
              " unitario_venta, importe_venta, iva_porc) " +
              numbers + "select 'C' || i, 'CAFE', 2, 58, 58, 116, 0.16 from n");
}

// Lets the window run for a while. The loop sleeps between events, so the process's CPU is
// the window's work alone (processEvents with a time limit would poll instead).
void RunEventsFor(int milliseconds) {
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

support::Reply AcceptEveryTicket(const std::string& request) {
  std::string body = "[";
  for (const std::string& code : PostedCodes(request)) {
    body += (body.size() > 1 ? "," : "") + std::string("{\"exito\":1,\"folio\":\"") + code +
            "\",\"codigo\":\"" + code + "\",\"mensaje\":\"\"}";
  }
  return support::Reply::Answer(body + "]");
}

} // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  OdbcTestEnvironment::UseSqlServerDriver(OdbcTestEnvironment::Driver::SQLite);
  QApplication application(argc, argv);

  TempAppFolder app;
  PosDatabase pos((app.Path() / "pos.db").string());
  FillBacklog(pos);
  support::ServiceDouble service;
  service.SetResponder(AcceptEveryTicket);
  app.WriteBytes("config.ini", "[Fenquil]\r\nServicioActivo=1\r\nTimeSincMins=0.5\r\nNameDB=" +
                                   pos.Path() + "\r\nURLFenquil=" + service.Url() + "\r\n");

  platform::QtMainWindow window;
  platform::QtTimer timer;
  platform::QtSocket winsock;
  platform::QtEventPump pump;
  ServicioFenquilTarvel shell(window, timer, winsock, pump, app.Folder(), [] { return 1; });
  QElapsedTimer sinceStart;
  sinceStart.start();
  shell.Form_Load();
  qint64 firstCycleAt = -1;
  shell.SetCycleRunner([&](Sync::SyncCycleEnvironment environment) {
    if (firstCycleAt < 0) {
      firstCycleAt = sinceStart.elapsed();
    }
    return PosDatabase::RunCycle(environment, CountingMark, 30s, 120s);
  });
  window.Show();

  // The marks are looked at once a second, from a connection of the benchmark's own.
  int marked = 0;
  qint64 drainedAt = -1;
  while (sinceStart.elapsed() < LimitMilliseconds) {
    RunEventsFor(1000);
    marked = pos.MarkedCount();
    if (marked == Tickets) {
      drainedAt = sinceStart.elapsed();
      break;
    }
  }
  // Whatever the window still had to do with the last batch is done before counting.
  RunEventsFor(500);

  const double cpu = CpuSeconds();
  std::map<std::string, int> posted;
  const std::vector<std::string> requests = service.Requests();
  for (const std::string& request : requests) {
    for (const std::string& code : PostedCodes(request)) {
      ++posted[code];
    }
  }
  int postedTwice = 0;
  for (const auto& [code, times] : posted) {
    postedTwice += times > 1 ? 1 : 0;
  }
  const int markedTwice = std::stoi(pos.Column("select count(*) from tickets where marcas > 1")[0]);
  const int lost = Tickets - pos.MarkedCount();

  std::printf("pending at start                %d tickets, tick every 30 s\n", Tickets);
  std::printf("first cycle                     %6.1f s after start\n", firstCycleAt / 1000.0);
  if (drainedAt >= 0) {
    std::printf("all marked                      %6.1f s after start (goal %.0f s): %s\n",
                drainedAt / 1000.0, GoalSeconds,
                drainedAt / 1000.0 <= GoalSeconds ? "met" : "MISSED");
    std::printf("catching up took                %6.1f s from the first cycle\n",
                (drainedAt - firstCycleAt) / 1000.0);
  } else {
    std::printf("all marked                      not within %lld s (%d marked)\n",
                LimitMilliseconds / 1000, marked);
  }
  std::printf("requests                        %zu\n", requests.size());
  std::printf("CPU per request                 %6.1f ms (whole process, set-up included)\n",
              requests.empty() ? 0.0 : cpu * 1000 / static_cast<double>(requests.size()));
  std::printf("tickets not marked              %d\n", lost);
  std::printf("tickets marked twice            %d\n", markedTwice);
  std::printf("tickets posted twice            %d\n", postedTwice);
  return drainedAt >= 0 && drainedAt / 1000.0 <= GoalSeconds && lost == 0 && markedTwice == 0 ? 0
                                                                                              : 1;
}
