#include "shell/ServicioFenquilTarvel.h"

#include "base/NumberReading.h"
#include "base/Rounding.h"
#include "base/RuntimeError.h"
#include "db/BaseDatos.h"
#include "http/ConexionHttp.h"
#include "log/Log.h"
#include "platform/Host.h"
#include "settings/SettingsFile.h"
#include "shell/SettingChecks.h"
#include "shell/SettingsChange.h"
#include "shell/UnknownError.h"
#include "sync/QuerySets.h"

#include <filesystem>
#include <utility>

namespace {

constexpr const char16_t* FormLoadError = u"Error desconocido en Form Load";
constexpr const char16_t* TimerPlace = u"Timer";
constexpr const char16_t* UnsupportedSystem = u"Este programa no es compatible con el sistema ";
constexpr const char16_t* ServiceStopped = u"Servicio Detenido";
constexpr const char16_t* ServiceStarted = u"Servicio Activo";
constexpr const char16_t* LogUnreadable = u"No fue posible leer la bitacora: ";
constexpr const char16_t* LockNotTaken = u"No fue posible tomar el candado del programa: ";
constexpr const char16_t* LogUnwritable = u"No fue posible escribir la bitacora";
constexpr const char16_t* MarksUnfinishedLine =
    u"No fue posible terminar de marcar los tickets aceptados antes de cerrar; los que falten se enviarán de nuevo al iniciar";
constexpr const char16_t* CancelledLine =
    u"Se cancela la orden a la base de datos, sin respuesta tras 10 minutos (";
// How long one step's database command may run before the window cancels it.
constexpr std::chrono::minutes CommandCancelledAfter{10};

// The steps whose wait is a database command that SQLCancel can stop (not the login).
bool IsCancellableStep(Sync::CycleStep step) {
  return step == Sync::CycleStep::ListingTickets || step == Sync::CycleStep::Marking ||
         step == Sync::CycleStep::Counting;
}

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

// The most tickets one list gives. PLENDOR's list takes up to the count from each of its two
// sources; either source giving that many may have left more behind.
int32_t BatchLimit(Sync::Backend backend, int16_t ticketCount) {
  if (backend == Sync::Backend::Vortela || backend == Sync::Backend::Demo) {
    return 10;
  }
  return ticketCount;
}

} // namespace

ServicioFenquilTarvel::ServicioFenquilTarvel(platform::MainWindow& window, platform::Timer& timer,
                                             platform::Socket& winsock, platform::EventPump& pump,
                                             Text applicationFolder, InstanceLock takeInstanceLock,
                                             ConnectionTester::SocketFactory makeProbeSocket)
    : window_(window), timer_(timer), pump_(pump), applicationFolder_(std::move(applicationFolder)),
      log_(applicationFolder_), programLog_(log_), takeInstanceLock_(std::move(takeInstanceLock)),
      database_(pump), http_(winsock, pump),
      connectionTester_(makeProbeSocket
                            ? std::make_unique<ConnectionTester>(pump, std::move(makeProbeSocket))
                            : nullptr),
      settingsEditor_([this]() -> const Settings& { return settings_; },
                      [this](const Settings& chosen) { return SaveAndApplySettings(chosen); },
                      connectionTester_.get()),
      statusLine_(StatusLine::Clock::now()) {
  if (!takeInstanceLock_) {
    takeInstanceLock_ = [this] {
      try {
        programLock_.emplace(ProgramLockName());
      } catch (const RuntimeError& error) {
        // Start-up ends as for any error, but the operator must learn why from the log.
        log_.Write(LockNotTaken + error.Description());
        throw;
      }
      return programLock_->IsHeld();
    };
  }
  timer_.SetEnabled(false);
  timer_.SetInterval(DesignInterval);
  window_.SetClickHandler([this] { cmdService_Click(); });
  timer_.SetTickHandler([this] { Timer1_Timer(); });
  window_.SetMenuHandlers(
      {.syncNow = [this] { mnuSincronizarAhora_Click(); },
       .openFolder = [this] { mnuAbrirCarpeta_Click(); },
       .startWithSession = [this](bool start) { mnuIniciarConSesion_Click(start); },
       .settings = [this] { mnuConfiguracion_Click(); }});
  errorLines_ = log_.ObserveErrorLines([this](const Log::ErrorLine& line) { OnErrorLine(line); });
  unwrittenLines_ = log_.HandleUnwrittenLines([this](const Text& line) { OnUnwrittenLine(line); });
  // The box has an event loop of its own: opened from inside a write, a tick in that loop
  // would write again into the middle of the first line's work. Posted, it opens at the top.
  messageBoxes_ = log_.ShowMessagesWith([this, pending = messageBoxPending_](const Text& message) {
    if (*pending) {
      return;
    }
    *pending = true;
    pump_.Post([this, pending, alive = std::weak_ptr<int>(alive_), message] {
      if (alive.expired()) {
        return;
      }
      window_.ShowCriticalMessage(message);
      *pending = false;
    });
  });
}

ServicioFenquilTarvel::~ServicioFenquilTarvel() {
  // A job under way refers to the cycle and to this object's members: it ends before they go.
  database_.Stop();
  cycle_.reset();
  timer_.SetEnabled(false);
  timer_.SetTickHandler({});
  window_.SetClickHandler({});
  window_.SetMenuHandlers({});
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
  // The check mark shows the registration as it is, whoever made or removed it.
  window_.SetStartWithSessionChecked(platform::IsStartedWithSession());
  ShowStatusLine();
  return LoadResult::Continue;
}

void ServicioFenquilTarvel::RunStartUp() {
  ReloadActivityBox();

  settingsFile_ = ApplicationFile(u"config.ini");
  settingsSection_ = SectionName;
  // A value that fails its check is logged and replaced by its default, so none reaches SQL
  // or the timer.
  LogSettingsReading(ReadAndWriteBackSettings(
      settingsFile_, settingsSection_, [] { return BaseDatos::WindowsUserName(); }, settings_,
      SettingChecks::CheckOnRead));

  if (!SelectBackendTexts()) {
    Log::WriteLog(UnsupportedSystem + settings_.Sistema);
    return;
  }

  // The interval is worked out before the switch is set: an interval that overflows ends
  // start-up with the service off, as the switch and the stopped timer then agree.
  const int32_t interval = CycleInterval(settings_);
  serviceActive_ = ReadNumber(settings_.ServicioActivo) != 0;
  timer_.SetInterval(interval);
  timer_.SetEnabled(serviceActive_);
}

bool ServicioFenquilTarvel::SelectBackendTexts() {
  const auto backend = Sync::SelectBackend(ToUpperText(settings_.Sistema));
  if (!backend) {
    ticketList_ = Sync::TicketList();
    itemQuery_.clear();
    markStatement_.clear();
    pendingCountQuery_.clear();
    batchLimit_ = 0;
    return false;
  }
  ticketList_ = Sync::TicketListFor(*backend, settings_.sinc_tickets);
  itemQuery_ = Sync::ItemQuery(*backend);
  markStatement_ = Sync::MarkStatement(*backend);
  pendingCountQuery_ = Sync::PendingCountQuery(*backend);
  batchLimit_ = BatchLimit(*backend, settings_.sinc_tickets);
  return true;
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
  // A tick that finds a cycle under way is skipped, but still refreshes the status line: a
  // call that never returns shows there, with its step and since when.
  if (CycleRunning()) {
    CancelStuckCommand();
    ShowStatusLine();
    return;
  }
  RunCycle(CycleStart::Fresh);
}

void ServicioFenquilTarvel::mnuSincronizarAhora_Click() {
  if (!serviceActive_ || CycleRunning()) {
    return;
  }
  RunCycle(CycleStart::Fresh);
}

void ServicioFenquilTarvel::mnuAbrirCarpeta_Click() {
  platform::OpenFolderInFileManager(applicationFolder_);
}

void ServicioFenquilTarvel::mnuIniciarConSesion_Click(bool start) {
  platform::SetStartedWithSession(start);
  window_.SetStartWithSessionChecked(platform::IsStartedWithSession());
}

bool ServicioFenquilTarvel::RequestClose(std::function<void()> end) {
  if (endAfterClose_) {
    return true; // already waiting for the marks
  }
  // Only the marks of a reply already received are worth the wait: every other step leaves
  // nothing that the next start would not do again the same way.
  if (!CycleRunning() || cycleStep_ != Sync::CycleStep::Marking) {
    end();
    return false;
  }
  endAfterClose_ = std::move(end);
  timer_.SetEnabled(false);
  window_.Hide();
  closeLimit_ = pump_.PostAfter(closeWaitLimit_, [this] { EndAfterClose(false); });
  return true;
}

void ServicioFenquilTarvel::EndAfterClose(bool marksFinished) {
  closeLimit_.Cancel();
  if (!marksFinished) {
    Log::WriteLogOrReport(MarksUnfinishedLine);
  }
  const std::function<void()> end = std::exchange(endAfterClose_, nullptr);
  end();
}

void ServicioFenquilTarvel::RunCycle(CycleStart start) {
  // One cycle at a time: a tick that comes while one is suspended is skipped, and the next
  // regular tick after the cycle starts the next one.
  if (CycleRunning()) {
    return;
  }
  if (start == CycleStart::Fresh) {
    catchUpKeys_.clear();
    catchUpPending_.reset();
  }
  statusLine_.CycleStarted(log_.Now(), Now());
  cycle_.emplace(runCycle_({.settings = settings_,
                            .serviceActive = serviceActive_,
                            .ticketList = ticketList_,
                            .itemQuery = itemQuery_,
                            .markStatement = markStatement_,
                            .pendingCountQuery = pendingCountQuery_,
                            .waitingTickets = waitingTickets_,
                            .markedLastCycle = markedLastCycle_,
                            .database = database_,
                            .http = http_,
                            .reloadActivityBox = [this] { ReloadActivityBox(); },
                            .enterStep = [this](Sync::CycleStep step) { EnterCycleStep(step); }}));
  cycle_->Start([this] { OnCycleEnded(); });
}

void ServicioFenquilTarvel::OnCycleEnded() {
  std::optional<Sync::SyncCycleResult> result;
  try {
    result = cycle_->Result();
  } catch (...) {
    // The fixed line stays as operators know it; the next one says what actually failed.
    UnknownError::Log(TimerPlace);
  }
  cycle_.reset();
  statusLine_.CycleEnded();
  cycleStep_.reset();
  if (endAfterClose_) {
    ReloadActivityBox();
    EndAfterClose(true);
    return;
  }
  AfterCycle(result);
}

void ServicioFenquilTarvel::AfterCycle(const std::optional<Sync::SyncCycleResult>& result) {
  if (pendingSettings_) {
    ApplySettings(*std::exchange(pendingSettings_, std::nullopt));
  }
  // Every line of the cycle reaches the box, whether it ended well, failed or found the
  // database closed.
  ReloadActivityBox();
  markedLastCycle_ = result ? result->markedKeys : std::unordered_set<Text>();
  if (!result) {
    ShowStatusLine();
    return;
  }
  if (result->pendingCount == Sync::SyncCycleResult::Count::Taken) {
    statusLine_.SetPendingCount(result->pending);
  } else if (result->pendingCount == Sync::SyncCycleResult::Count::Unreadable) {
    statusLine_.SetPendingUnknown(Now());
  }
  if (result->resultsRead) {
    statusLine_.ExchangeSucceeded(log_.Now(), Now());
  }
  ShowStatusLine();
  const bool progress = MadeProgress(*result);
  if (!IsFullBatch(*result) || !progress) {
    return;
  }
  // A full batch may have left more behind (after an outage, a day's tickets): the next cycle
  // starts at once instead of a tick later. It goes through the event queue, so clicks and
  // repaints waiting there come first.
  pump_.Post([this, alive = std::weak_ptr<int>(alive_)] {
    if (alive.expired() || !serviceActive_) {
      return;
    }
    RunCycle(CycleStart::CatchingUp);
  });
}

bool ServicioFenquilTarvel::MadeProgress(const Sync::SyncCycleResult& result) {
  // A mark that changed a row does not prove the ticket left the list, so the marks alone
  // cannot tell progress: a batch of the same tickets again would be posted back to back,
  // at network speed, for as long as they stay listed.
  bool newKeys = false;
  for (const Text& key : result.postedKeys) {
    newKeys = catchUpKeys_.insert(key).second || newKeys;
  }
  bool countFell = false;
  if (result.pendingCount == Sync::SyncCycleResult::Count::Taken) {
    countFell = catchUpPending_ && result.pending < *catchUpPending_;
    catchUpPending_ = result.pending;
  }
  return newKeys || countFell;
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
  const StatusLine::Clock::time_point now = Now();
  window_.SetStatusLine(statusLine_.Compose(now), statusLine_.Look(now));
}

void ServicioFenquilTarvel::ReloadActivityBox() {
  Text reason;
  try {
    ShowTodayLog();
    logUnreadable_ = false;
    return;
  } catch (const RuntimeError& error) {
    reason = error.Description();
  } catch (...) {
  }
  // The box keeps its text. Said once per spell: the line's own error hook reloads the box.
  if (logUnreadable_) {
    return;
  }
  logUnreadable_ = true;
  log_.Write(LogUnreadable + reason);
}

void ServicioFenquilTarvel::OnUnwrittenLine(const Text& line) {
  // The next reload that can read the file goes on from it, kept lines included.
  window_.AppendActivityText(u"\n" + line);
  statusLine_.ErrorLogged(log_.Now(), LogUnwritable);
  ShowStatusLine();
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

void ServicioFenquilTarvel::EnterCycleStep(Sync::CycleStep step) {
  cycleStep_ = step;
  stepSince_ = Now();
  statusLine_.CycleStep(Sync::CycleStepName(step));
}

void ServicioFenquilTarvel::CancelStuckCommand() {
  // A command that never returns (a lock held for hours, a half-open link) would hold the
  // cycle, and every cycle after it, for good. Cancelled, it fails as any failed command:
  // its errors are logged and the connection is opened afresh for the next command.
  if (!cycleStep_ || !IsCancellableStep(*cycleStep_) ||
      Now() - stepSince_ < CommandCancelledAfter) {
    return;
  }
  if (database_.CancelRunningCommand()) {
    Log::WriteLogOrReport(CancelledLine + Sync::CycleStepName(*cycleStep_) + u")");
    stepSince_ = Now(); // the next command of the step has its own ten minutes
  }
}

StatusLine::Clock::time_point ServicioFenquilTarvel::Now() const {
  return now_ ? now_() : StatusLine::Clock::now();
}

Text ServicioFenquilTarvel::ApplicationFile(const char16_t* name) const {
  const auto separator = static_cast<char16_t>(std::filesystem::path::preferred_separator);
  Text file = applicationFolder_;
  if (!file.empty() && file.back() != separator) {
    file += separator;
  }
  return file + name;
}
