#include "shell/ServicioFenquilTarvel.h"

#include "base/NumberReading.h"
#include "base/Rounding.h"
#include "db/BaseDatos.h"
#include "http/ConexionHttp.h"
#include "log/Log.h"
#include "platform/Host.h"
#include "settings/SettingsFile.h"
#include "shell/UnknownError.h"
#include "sync/QuerySets.h"

#include <exception>
#include <filesystem>
#include <iostream>
#include <utility>

namespace {

constexpr const char16_t* FormLoadError = u"Error desconocido en Form Load";
constexpr const char16_t* TimerPlace = u"Timer";
constexpr const char16_t* UnsupportedSystem = u"Este programa no es compatible con el sistema ";
constexpr const char16_t* ServiceStopped = u"Servicio Detenido";
constexpr const char16_t* ServiceStarted = u"Servicio Activo";

// The name of the program's lock: the executable's file name, upper-cased so that copies of
// one file started under different spellings of its name are one program, while a renamed
// copy is another. Windows names the program with ".EXE" whatever the file's own extension;
// elsewhere executables carry no extension, so the file name is taken as it is.
Text ProgramLockName() {
  const std::filesystem::path executable(platform::ExecutablePath());
#ifdef _WIN32
  return ToUpperText(executable.stem().u16string() + u".EXE");
#else
  return ToUpperText(executable.filename().u16string());
#endif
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
                                             Text applicationFolder, InstanceLock takeInstanceLock)
    : window_(window), timer_(timer), winsock_(winsock), pump_(pump),
      applicationFolder_(std::move(applicationFolder)),
      takeInstanceLock_(std::move(takeInstanceLock)), socketEvents_(winsock) {
  if (!takeInstanceLock_) {
    takeInstanceLock_ = [this] {
      programLock_.emplace(ProgramLockName());
      return programLock_->IsHeld();
    };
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
    if (!takeInstanceLock_()) {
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
  // An overflow in a setting ends start-up here, before the file is touched.
  ReadAndWriteBackSettings(
      settingsFile_, settingsSection_, [] { return BaseDatos::WindowsUserName(); }, settings_);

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
  } catch (...) {
    // The fixed line stays as operators know it; the next one says what actually failed.
    UnknownError::Log(TimerPlace);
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
