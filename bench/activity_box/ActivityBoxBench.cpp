// One whole sync cycle, as the timer runs it, with today's log empty and with 100,000 lines
// in it: the real window, timer, socket and event pump under the offscreen platform, the
// shell, a SQLite POS database through ODBC (SQLite's texts in place of the T-SQL ones) and
// the service double on a real TCP port. The service rejects the one pending ticket, so
// every cycle reads it, posts it and logs two lines, as on a day with a failing service.
//
// Cycle: the box followed, as the program does it. WholeFileReload: the same cycle with the
// box rebuilt from the whole file, the peer it replaced. Each reports the resident memory
// held once the window had started, held at its end, and the peak of the process; run one
// benchmark per process for clean figures. The program exits with 1 when a box does not
// show the day's log at the end.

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

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace {

using namespace std::chrono_literals;

constexpr platform::LocalDateTime Today{2026, 12, 14, 17, 5, 9};
constexpr char LogFile[] = "log_20261214.log";
constexpr char LogLine[] = "14/12/2026 17:05:09 No fue posible sincronizar el ticket con el "
                           "sistema de Facturaci\xF3n, por favor comuniquese con el proveedor. "
                           "Error(201):rechazado\r\n";

double StatusMegabytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) {
      return std::stod(line.substr(std::char_traits<char>::length(field))) / 1024;
    }
  }
  return -1;
}

// The invoicing-service double in a child process of its own: it keeps every connection's
// request and thread, which must not count as the program's memory. It ends with the
// benchmark's process, when its end of the pipe closes.
class ServiceProcess {
public:
  ServiceProcess() {
    int portPipe[2];
    int lifePipe[2];
    if (::pipe(portPipe) != 0 || ::pipe(lifePipe) != 0) {
      std::perror("pipe");
      std::exit(1);
    }
    child_ = ::fork();
    if (child_ == 0) {
      ::close(portPipe[0]);
      ::close(lifePipe[1]);
      ServeUntilTheParentEnds(portPipe[1], lifePipe[0]);
      ::_exit(0);
    }
    ::close(portPipe[1]);
    ::close(lifePipe[0]);
    life_ = lifePipe[1];
    if (child_ < 0 || ::read(portPipe[0], &port_, sizeof port_) != sizeof port_) {
      std::fprintf(stderr, "the service double did not start\n");
      std::exit(1);
    }
    ::close(portPipe[0]);
  }
  ~ServiceProcess() {
    ::close(life_);
    ::waitpid(child_, nullptr, 0);
  }
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  std::string Url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/sinc_ticket.php";
  }

private:
  static void ServeUntilTheParentEnds(int portOut, int lifeIn) {
    support::ServiceDouble service;
    service.SetDefault(
        support::Reply::Answer(R"([{"exito":0,"folio":"1","codigo":"C1","mensaje":"rechazado"}])"));
    const uint16_t port = service.Port();
    if (::write(portOut, &port, sizeof port) != sizeof port) {
      return;
    }
    char ignored = 0;
    while (::read(lifeIn, &ignored, 1) > 0) {
    }
  }

  pid_t child_ = -1;
  int life_ = -1;
  uint16_t port_ = 0;
};

// The database and the service, shared by every benchmark of the process: the connection is
// the process's one, opened on the first tick.
struct Backstage {
  Backstage() : pos((folder.Path() / "pos.db").string()) {
    PosDatabase::Ticket ticket;
    ticket.folio = "1";
    ticket.code = "C1";
    pos.AddTicket(ticket);
    PosDatabase::Item item;
    item.code = ticket.code;
    pos.AddItem(item);
  }

  TempAppFolder folder;
  PosDatabase pos;
};

Backstage& Shared() {
  static Backstage backstage;
  return backstage;
}

// Started before the application object and any thread, so that the child is a plain copy.
ServiceProcess* theService = nullptr;

// Memory the allocator merely keeps after freeing it is handed back first, so that the
// figure is what the program holds.
double HeldMegabytes() {
  malloc_trim(0);
  return StatusMegabytes("VmRSS:");
}

enum class BoxReload { Followed, WholeFile };

// The program started on a day whose log already holds the given number of lines. It is
// built once per process and kept, so that the benchmark's repeated runs all measure one
// program whose day goes on, as the operator's does.
class Day {
public:
  Day(int64_t lines, BoxReload reload)
      : shell_(window_, timer_, winsock_, pump_, app_.Folder(), [] { return 1; }) {
    Backstage& backstage = Shared();
    std::string earlier;
    for (int64_t i = 0; i < lines; ++i) {
      earlier += LogLine;
    }
    app_.WriteBytes(LogFile, earlier);
    app_.WriteBytes("config.ini", "[Fenquil]\r\nTimeSincMins=0\r\nNameDB=" + backstage.pos.Path() +
                                      "\r\nURLFenquil=" + theService->Url() + "\r\n");

    shell_.ActivityLog().SetClock([] { return Today; });
    shell_.Form_Load();
    shell_.SetCycleRunner([this, reload](Sync::SyncCycleEnvironment environment) {
      if (reload == BoxReload::Followed) {
        return PosDatabase::RunCycle(environment, PosDatabase::MarkStatement(), 30s, 120s);
      }
      const Sync::SyncCycleEnvironment wholeFile{
          .settings = environment.settings,
          .serviceActive = environment.serviceActive,
          .ticketList = environment.ticketList,
          .itemQuery = environment.itemQuery,
          .markStatement = environment.markStatement,
          .pendingCountQuery = environment.pendingCountQuery,
          .waitingTickets = environment.waitingTickets,
          .markedLastCycle = environment.markedLastCycle,
          .database = environment.database,
          .http = environment.http,
          .reloadActivityBox = [this] { window_.SetActivityText(Log::ReadTodayLog()); }};
      return PosDatabase::RunCycle(wholeFile, PosDatabase::MarkStatement(), 30s, 120s);
    });
    window_.Show();
    QApplication::processEvents();
    heldAtStart_ = HeldMegabytes();
  }

  // The memory the process held once the window had started.
  double HeldAtStart() const { return heldAtStart_; }

  // One cycle to its end, the benchmark standing in for the event loop.
  void Tick() {
    shell_.Timer1_Timer();
    // ProcessEventsUntil sleeps between events, so no CPU goes to the wait itself.
    while (shell_.CycleRunning()) {
      pump_.ProcessEventsUntil(platform::EventPump::Clock::now() + std::chrono::milliseconds(50));
    }
  }

  // The box shows the day's log, and its last line is the cycle's.
  bool BoxIsRight() const {
    const Text box = window_.ActivityText();
    return box == Log::ReadTodayLog() && box.ends_with(u"Error(201):rechazado");
  }

private:
  TempAppFolder app_;
  platform::QtMainWindow window_;
  platform::QtTimer timer_;
  platform::QtSocket winsock_;
  platform::QtEventPump pump_;
  ServicioFenquilTarvel shell_;
  double heldAtStart_ = 0;
};

// The days begun so far; their windows must go before the application object does.
std::map<std::pair<int64_t, BoxReload>, std::unique_ptr<Day>>& Days() {
  static std::map<std::pair<int64_t, BoxReload>, std::unique_ptr<Day>> days;
  return days;
}

Day& TheDay(int64_t lines, BoxReload reload) {
  std::unique_ptr<Day>& day = Days()[{lines, reload}];
  if (!day) {
    day = std::make_unique<Day>(lines, reload);
  }
  return *day;
}

void RunCycles(benchmark::State& state, BoxReload reload) {
  Day& day = TheDay(state.range(0), reload);
  for (auto _ : state) {
    day.Tick();
  }
  state.counters["started_MB"] = day.HeldAtStart();
  state.counters["held_MB"] = HeldMegabytes();
  state.counters["peak_MB"] = StatusMegabytes("VmHWM:");
}

void Cycle(benchmark::State& state) {
  RunCycles(state, BoxReload::Followed);
}

void WholeFileReload(benchmark::State& state) {
  RunCycles(state, BoxReload::WholeFile);
}

BENCHMARK(Cycle)->ArgName("lines")->Arg(0)->Arg(100000)->UseRealTime()->Unit(
    benchmark::kMillisecond);
BENCHMARK(WholeFileReload)
    ->ArgName("lines")
    ->Arg(0)
    ->Arg(100000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
  ServiceProcess service;
  theService = &service;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  OdbcTestEnvironment::UseSqlServerDriver(OdbcTestEnvironment::Driver::SQLite);
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Checked after the runs, so that the copies of the whole text it makes raise no peak.
  bool right = true;
  for (const auto& [key, day] : Days()) {
    right = right && day->BoxIsRight();
  }
  Days().clear();
  if (!right) {
    std::fprintf(stderr, "the box does not show the day's log, or the cycles did not run\n");
    return 1;
  }
  return 0;
}
