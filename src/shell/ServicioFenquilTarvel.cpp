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
      socketEvents_(winsock) {
  if (!countInstances_) {
    countInstances_ = [] { return platform::CountProcessesNamed(CountedExecutableName()); };
  }
  timer_.SetEnabled(false);
  timer_.SetInterval(DesignInterval);
  window_.SetClickHandler([this] { cmdService_Click(); });
  timer_.SetTickHandler([this] { Timer1_Timer(); });
  // A line the log file would not take is shown in the box, so the operator still sees what
  // happened; the next reload goes on from the file.
  Log::SetUnwrittenLineHandler(
      [this](const Text& line) { window_.AppendActivityText(u"\n" + line); });
}

ServicioFenquilTarvel::~ServicioFenquilTarvel() {
  Log::SetUnwrittenLineHandler({});
  timer_.SetEnabled(false);
  timer_.SetTickHandler({});
  window_.SetClickHandler({});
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
}

void ServicioFenquilTarvel::Timer1_Timer() {
  // The transport's waits pump the window's events, so a tick can arrive while a cycle is
  // waiting for the service. The transport serves one exchange at a time, so that tick is
  // skipped; the next regular tick after the cycle starts the next one.
  if (cycleRunning_) {
    return;
  }
  FlagGuard running(cycleRunning_);
  try {
    const Sync::SyncCycleEnvironment environment{.settings = settings_,
                                                 .serviceActive = serviceActive_,
                                                 .ticketListQuery = ticketListQuery_,
                                                 .itemQuery = itemQuery_,
                                                 .markStatement = markStatement_,
                                                 .waitingTickets = waitingTickets_,
                                                 .winsock = winsock_,
                                                 .pump = pump_,
                                                 .reloadActivityBox = [this] { ShowTodayLog(); }};
    runCycle_(environment);
  } catch (const RuntimeError& error) {
    // The fixed line stays as operators know it; the next one says what actually failed.
    Log::WriteLogOrReport(TimerError);
    Log::WriteLogOrReport(ErrorDetail(error));
  } catch (const std::bad_alloc&) {
    Log::WriteLogOrReport(TimerError);
    Log::WriteLogOrReport(ErrorDetail(RuntimeError(ErrorNumber::OutOfMemory, ProgramSource,
                                                   StandardDescription(ErrorNumber::OutOfMemory))));
  } catch (const std::exception& error) {
    // A fault of the program itself rather than of the data: it has no error number.
    Log::WriteLogOrReport(TimerError);
    Log::WriteLogOrReport(ErrorDetail(RuntimeError(0, ProgramSource, FromUtf8(error.what()))));
  } catch (...) {
    Log::WriteLogOrReport(TimerError);
  }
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
