#include "shell/ServicioFenquilTarvel.h"

#include "base/NumberReading.h"
#include "base/NumberText.h"
#include "base/Rounding.h"
#include "base/RuntimeError.h"
#include "db/BaseDatos.h"
#include "http/ConexionHttp.h"
#include "log/INI.h"
#include "log/Log.h"
#include "platform/Host.h"
#include "sync/QuerySets.h"

#include <exception>
#include <filesystem>
#include <iostream>
#include <new>
#include <utility>

namespace {

constexpr const char16_t* FormLoadError = u"Error desconocido en Form Load";
constexpr const char16_t* TimerError = u"Error desconocido en Timer";
constexpr const char16_t* ProgramSource = u"ServicioFenquilTarvel";
constexpr const char16_t* UnsupportedSystem = u"Este programa no es compatible con el sistema ";
constexpr const char16_t* ServiceStopped = u"Servicio Detenido";
constexpr const char16_t* ServiceStarted = u"Servicio Activo";

// The name under which the running copies are counted. Windows counts the program's name
// with ".EXE" whatever the file's own extension; elsewhere executables carry no extension,
// so the file name is taken as it is.
Text CountedExecutableName() {
  const std::filesystem::path executable(platform::ExecutablePath());
#ifdef _WIN32
  return executable.stem().u16string() + u".EXE";
#else
  return executable.filename().u16string();
#endif
}

// Settings stored as text but read as numbers are written back as the number they read as,
// so the file shows the value in effect ("2 min" becomes "2"), and in the plain form people
// write by hand ("1e-5" becomes "0.00001").
Text AsNumberText(const Text& value) {
  return PlainNumberText(ReadNumber(value));
}

int16_t AsInteger(const Text& value) {
  return RoundToInt16(ReadNumber(value));
}

// The most tickets one list gives. PLENDOR's list takes up to the count from each of its two
// sources; either source giving that many may have left more behind.
int32_t BatchLimit(Sync::Backend backend, int16_t ticketCount) {
  if (backend == Sync::Backend::Vortela) {
    return 10;
  }
  return ticketCount;
}

// Clears a flag when the scope ends, however it ends.
class FlagGuard {
public:
  explicit FlagGuard(bool& flag) : flag_(flag) { flag_ = true; }
  ~FlagGuard() { flag_ = false; }
  FlagGuard(const FlagGuard&) = delete;
  FlagGuard& operator=(const FlagGuard&) = delete;

private:
  bool& flag_;
};

} // namespace

ServicioFenquilTarvel::ServicioFenquilTarvel(platform::MainWindow& window, platform::Timer& timer,
                                             platform::Socket& winsock, platform::EventPump& pump,
                                             Text applicationFolder, InstanceCounter countInstances)
    : window_(window), timer_(timer), winsock_(winsock), pump_(pump),
      applicationFolder_(std::move(applicationFolder)), countInstances_(std::move(countInstances)),
      socketEvents_(winsock), statusLine_(StatusLine::Clock::now()), blockingCalls_(pump) {
  if (!countInstances_) {
    countInstances_ = [] { return platform::CountProcessesNamed(CountedExecutableName()); };
  }
  timer_.SetEnabled(false);
  timer_.SetInterval(DesignInterval);
  window_.SetClickHandler([this] { cmdService_Click(); });
  timer_.SetTickHandler([this] { Timer1_Timer(); });
  window_.SetMenuHandlers(
      {.syncNow = [this] { mnuSincronizarAhora_Click(); },
       .openFolder = [this] { mnuAbrirCarpeta_Click(); },
       .startWithSession = [this](bool start) { mnuIniciarConSesion_Click(start); }});
  BaseDatos::SetBlockingCallRunner(
      [this](const std::function<void()>& call) { blockingCalls_.Run(call); });
  Log::SetErrorLineObserver([this](const Log::ErrorLine& line) { OnErrorLine(line); });
}

ServicioFenquilTarvel::~ServicioFenquilTarvel() {
  Log::SetErrorLineObserver({});
  BaseDatos::SetBlockingCallRunner({});
  timer_.SetEnabled(false);
  timer_.SetTickHandler({});
  window_.SetClickHandler({});
  window_.SetMenuHandlers({});
}

ServicioFenquilTarvel::LoadResult ServicioFenquilTarvel::Form_Load() {
  try {
    if (countInstances_() > 1) {
      return LoadResult::EndSilently;
    }
    RunStartUp();
  } catch (...) {
    // No detail is logged; what start-up set before the error stays, the rest (the timer
    // above all) does not happen.
    Log::WriteLogOrReport(FormLoadError);
  }
  // The check mark shows the registration as it is, whoever made or removed it.
  window_.SetStartWithSessionChecked(platform::IsStartedWithSession());
  ShowStatusLine();
  return LoadResult::Continue;
}

void ServicioFenquilTarvel::RunStartUp() {
  ShowTodayLog();

  settingsFile_ = ApplicationFile(u"config.ini");
  settingsSection_ = SectionName;
  ReadAndWriteBackSettings();

  const auto backend = Sync::SelectBackend(ToUpperText(settings_.Sistema));
  if (!backend) {
    Log::WriteLog(UnsupportedSystem + settings_.Sistema);
    return;
  }
  ticketListQuery_ = Sync::TicketListQuery(*backend, settings_.sinc_tickets);
  itemQuery_ = Sync::ItemQuery(*backend);
  markStatement_ = Sync::MarkStatement(*backend);
  pendingCountQuery_ = Sync::PendingCountQuery(*backend);
  batchLimit_ = BatchLimit(*backend, settings_.sinc_tickets);

  // The interval is worked out before the switch is set: an interval that overflows ends
  // start-up with the service off, as the switch and the stopped timer then agree.
  const int32_t interval = RoundToInt32(ReadNumber(settings_.TimeSincMins) * 1000 * 60);
  serviceActive_ = ReadNumber(settings_.ServicioActivo) != 0;
  timer_.SetInterval(interval);
  timer_.SetEnabled(serviceActive_);
}

void ServicioFenquilTarvel::ReadAndWriteBackSettings() {
  const auto read = [this](const char16_t* key, const Text& defaultValue) {
    return INI::ReadIniValue(settingsFile_, settingsSection_, key, defaultValue);
  };
  Settings& s = settings_;
  // Read in the file's order; an overflow stops start-up here, before the file is touched.
  s.ServicioActivo = AsNumberText(read(u"ServicioActivo", u"1"));
  s.TimeSincMins = AsNumberText(read(u"TimeSincMins", u"0.5"));
  s.ServerDB = read(u"ServerDB", u"(local)");
  s.NameDB = read(u"NameDB", u"master");
  s.UserDB = read(u"UserDB", BaseDatos::WindowsUserName());
  s.PwdDB = read(u"PwdDB", u"");
  s.URLFenquil = read(u"URLFenquil", DefaultURLFenquil);
  s.VersionFenquil = read(u"VersionFenquil", u"1.0");
  s.LlaveEmpresa = read(u"LlaveEmpresa", u"");
  s.LlaveSucursal = read(u"LlaveSucursal", u"");
  s.Sistema = read(u"Sistema", u"Vortela");
  s.ProdClave = read(u"ProdClave", u"90101501");
  s.UnidadClave = read(u"UnidadClave", u"E48");
  s.sinc_tickets = AsInteger(read(u"sinc_tickets", u"5"));
  s.id_Sucursal = AsInteger(read(u"id_Sucursal", u"1"));
  s.redondeo = AsInteger(read(u"redondeo", u"6"));
  s.MetodoPago = read(u"MetodoPago", u"PUE");

  // Every value is written back on every start, so the file always holds the complete set
  // with the values in effect.
  const auto write = [this](const char16_t* key, const Text& value) {
    INI::WriteIniValue(settingsFile_, settingsSection_, key, value);
  };
  write(u"ServicioActivo", s.ServicioActivo);
  write(u"TimeSincMins", s.TimeSincMins);
  write(u"ServerDB", s.ServerDB);
  write(u"NameDB", s.NameDB);
  write(u"UserDB", s.UserDB);
  write(u"PwdDB", s.PwdDB);
  write(u"URLFenquil", s.URLFenquil);
  write(u"VersionFenquil", s.VersionFenquil);
  write(u"LlaveEmpresa", s.LlaveEmpresa);
  write(u"LlaveSucursal", s.LlaveSucursal);
  write(u"sistema", s.Sistema);
  write(u"ProdClave", s.ProdClave);
  write(u"UnidadClave", s.UnidadClave);
  write(u"sinc_tickets", IntegerText(s.sinc_tickets));
  write(u"id_Sucursal", IntegerText(s.id_Sucursal));
  write(u"redondeo", IntegerText(s.redondeo));
  write(u"MetodoPago", s.MetodoPago);
}

void ServicioFenquilTarvel::cmdService_Click() {
  // The log line and the state change come first, so the switch takes effect even when a
  // picture cannot be shown or the log cannot be written; a click must never end the
  // program, so the log's failures go to standard error.
  if (serviceActive_) {
    Log::WriteLogOrReport(ServiceStopped);
    serviceActive_ = false;
    timer_.SetEnabled(false);
    window_.LoadButtonPicture(ApplicationFile(u"start.jpg"));
    window_.LoadButtonPressedPicture(ApplicationFile(u"start_down.jpg"));
  } else {
    Log::WriteLogOrReport(ServiceStarted);
    timer_.SetEnabled(true);
    serviceActive_ = true;
    window_.LoadButtonPicture(ApplicationFile(u"stop.jpg"));
    window_.LoadButtonPressedPicture(ApplicationFile(u"stop_down.jpg"));
  }
  ReloadActivityBox();
  ShowStatusLine();
}

void ServicioFenquilTarvel::Timer1_Timer() {
  RunCycle();
}

void ServicioFenquilTarvel::mnuSincronizarAhora_Click() {
  if (!serviceActive_ || cycleRunning_) {
    return;
  }
  RunCycle();
}

void ServicioFenquilTarvel::mnuAbrirCarpeta_Click() {
  platform::OpenFolderInFileManager(applicationFolder_);
}

void ServicioFenquilTarvel::mnuIniciarConSesion_Click(bool start) {
  platform::SetStartedWithSession(start);
  window_.SetStartWithSessionChecked(platform::IsStartedWithSession());
}

void ServicioFenquilTarvel::RunCycle() {
  // The transport's and the database's waits process the window's events, so a tick can
  // arrive while a cycle is waiting. The transport serves one exchange at a time, so that
  // tick is skipped; the next regular tick after the cycle starts the next one.
  if (cycleRunning_) {
    return;
  }
  std::optional<Sync::SyncCycleResult> result;
  {
    FlagGuard running(cycleRunning_);
    try {
      const Sync::SyncCycleEnvironment environment{.settings = settings_,
                                                   .serviceActive = serviceActive_,
                                                   .ticketListQuery = ticketListQuery_,
                                                   .itemQuery = itemQuery_,
                                                   .markStatement = markStatement_,
                                                   .pendingCountQuery = pendingCountQuery_,
                                                   .winsock = winsock_,
                                                   .pump = pump_,
                                                   .reloadActivityBox = [this] { ShowTodayLog(); }};
      result = runCycle_(environment);
    } catch (const RuntimeError& error) {
      // The fixed line stays as operators know it; the next one says what actually failed.
      Log::WriteLogOrReport(TimerError);
      Log::WriteLogOrReport(ErrorDetail(error));
    } catch (const std::bad_alloc&) {
      Log::WriteLogOrReport(TimerError);
      Log::WriteLogOrReport(ErrorDetail(RuntimeError(
          ErrorNumber::OutOfMemory, ProgramSource, StandardDescription(ErrorNumber::OutOfMemory))));
    } catch (const std::exception& error) {
      // A fault of the program itself rather than of the data: it has no error number.
      Log::WriteLogOrReport(TimerError);
      Log::WriteLogOrReport(ErrorDetail(RuntimeError(0, ProgramSource, FromUtf8(error.what()))));
    } catch (...) {
      Log::WriteLogOrReport(TimerError);
    }
  }
  AfterCycle(result);
}

void ServicioFenquilTarvel::AfterCycle(const std::optional<Sync::SyncCycleResult>& result) {
  // Every line of the cycle reaches the box, whether it ended well, failed or found the
  // database closed.
  ReloadActivityBox();
  if (!result) {
    ShowStatusLine();
    return;
  }
  if (result->pendingCount == Sync::SyncCycleResult::Count::Taken) {
    statusLine_.SetPendingCount(result->pending);
  } else if (result->pendingCount == Sync::SyncCycleResult::Count::Unreadable) {
    statusLine_.SetPendingUnknown();
  }
  if (result->resultsRead) {
    statusLine_.ExchangeSucceeded(Log::Now(), StatusLine::Clock::now());
  }
  ShowStatusLine();
  if (!IsFullBatch(*result)) {
    return;
  }
  // A full batch may have left more behind (after an outage, a day's tickets): the next cycle
  // starts at once instead of a tick later. It goes through the event queue, so clicks and
  // repaints waiting there come first.
  pump_.Post([this, alive = std::weak_ptr<int>(alive_)] {
    if (alive.expired() || !serviceActive_) {
      return;
    }
    RunCycle();
  });
}

bool ServicioFenquilTarvel::IsFullBatch(const Sync::SyncCycleResult& result) const {
  // Only after an exchange whose results were read and that marked something: a failure, or
  // a batch of tickets that stay pending whatever is done, waits for the tick.
  return batchLimit_ > 0 && result.listed >= batchLimit_ && result.resultsRead && result.marked > 0;
}

void ServicioFenquilTarvel::OnErrorLine(const Log::ErrorLine& line) {
  statusLine_.ErrorLogged(line.at, line.message);
  ShowStatusLine();
  // A failure is shown when it happens, not when the cycle ends.
  ReloadActivityBox();
}

void ServicioFenquilTarvel::ShowStatusLine() {
  statusLine_.SetServiceActive(serviceActive_);
  window_.SetStatusLine(statusLine_.Compose(), statusLine_.Look(StatusLine::Clock::now()));
}

void ServicioFenquilTarvel::ReloadActivityBox() {
  try {
    ShowTodayLog();
  } catch (const std::exception& error) {
    // The box keeps its text. The log is where errors go, and it is what failed.
    std::cerr << error.what() << std::endl;
  } catch (...) {
  }
}

void ServicioFenquilTarvel::ShowTodayLog() {
  Log::TodayLogReader::Update update = activityLog_.Read();
  if (update.change == Log::TodayLogReader::Change::StartOver) {
    window_.SetActivityText(update.text);
    return;
  }
  // Also when nothing was added: a reload has always scrolled the box to its last line.
  window_.AppendActivityText(update.text);
}

Text ServicioFenquilTarvel::ApplicationFile(const char16_t* name) const {
  const auto separator = static_cast<char16_t>(std::filesystem::path::preferred_separator);
  Text file = applicationFolder_;
  if (!file.empty() && file.back() != separator) {
    file += separator;
  }
  return file + name;
}
