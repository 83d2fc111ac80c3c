#pragma once

#include "base/Task.h"
#include "base/Text.h"
#include "db/Database.h"
#include "http/ConexionHttp.h"
#include "log/Log.h"
#include "log/Logger.h"
#include "platform/EventPump.h"
#include "platform/MainWindow.h"
#include "platform/ProgramLock.h"
#include "platform/Socket.h"
#include "platform/Timer.h"
#include "settings/Settings.h"
#include "settings/SettingsFile.h"
#include "shell/ConnectionTester.h"
#include "shell/SettingsEditor.h"
#include "shell/StatusLine.h"
#include "sync/SyncCycle.h"
#include "sync/WaitingTickets.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>
#include <utility>

// The main window's logic: start-up with the settings and the single-instance rule, the
// service switch, the timer's tick that runs the sync cycle, and the close. The window,
// timer, socket and event pump are the platform's; this class decides, and owns the
// database's worker and the service's client that the cycle uses.
//
// Every handler returns at once: nothing here waits, and the event loop in app/ is the only
// one. A cycle is a coroutine that suspends while the database's worker or the service is at
// work; one runs at a time. While it is suspended, the window's events are handled as
// follows:
// - a tick is skipped; it refreshes the status line, which names the cycle's step and since
//   when it runs once that is more than two minutes, and cancels a database command that
//   has run for ten minutes (not a login, which the database abandons on its own);
// - start/stop switches the service, the timer and the picture at once; the cycle under way
//   goes on to its end, so the marks of a reply already received are never abandoned, and
//   no catch-up cycle follows it;
// - "Sincronizar ahora" is ignored;
// - "Guardar" in the settings window takes effect when the cycle ends;
// - closing the window, or the session ending, ends the program at once, unless the cycle
//   is marking the tickets of a reply it received: then the window hides, the timer stops,
//   and the program ends once those marks and their lines are done, or after
//   CloseWaitsAtMost (RequestClose).
class ServicioFenquilTarvel {
public:
  // What main does after Form_Load: go on with the window, or end at once and silently
  // because another copy of the program is running.
  enum class LoadResult { Continue, EndSilently };

  // Takes the machine-wide lock that the first copy of this program holds for its life;
  // true when this copy got it.
  using InstanceLock = std::function<bool()>;
  // Runs one sync cycle; Sync::RunSyncCycle unless replaced.
  using CycleRunner = std::function<Task<Sync::SyncCycleResult>(Sync::SyncCycleEnvironment)>;

  static constexpr const char16_t* Caption = u"Tarvel - Fenquil";
  static constexpr const char16_t* SectionName = u"Fenquil";
  // The timer's interval before start-up sets it, in milliseconds.
  static constexpr int32_t DesignInterval = 100;
  // How long a close waits for the marks of a reply: within what a session's end allows.
  static constexpr std::chrono::seconds CloseWaitsAtMost{30};

  // Installs itself as the handler of the button's click, the timer's tick and the menu; the
  // service's client handles the socket's events. The timer is left disabled with its design
  // interval. takeInstanceLock defaults to the platform's program lock named
  // after this executable's file. makeProbeSocket gives the settings window's connection
  // test a socket of its own; without it the window offers no test.
  ServicioFenquilTarvel(platform::MainWindow& window, platform::Timer& timer,
                        platform::Socket& winsock, platform::EventPump& pump,
                        Text applicationFolder, InstanceLock takeInstanceLock = {},
                        ConnectionTester::SocketFactory makeProbeSocket = {});
  ~ServicioFenquilTarvel();
  ServicioFenquilTarvel(const ServicioFenquilTarvel&) = delete;
  ServicioFenquilTarvel& operator=(const ServicioFenquilTarvel&) = delete;

  // The window's load event: single-instance rule, activity box, settings read and written
  // back, back-end selection, timer. Every error ends start-up with one log line.
  LoadResult Form_Load();
  // Stops or restarts synchronisation; the choice is not saved.
  void cmdService_Click();
  // Starts one sync cycle, unless one is under way; then only the status line is refreshed.
  void Timer1_Timer();
  // "Sincronizar ahora": a cycle now, when the service is on and no cycle is running.
  void mnuSincronizarAhora_Click();
  // "Abrir carpeta": the application folder (its log and config.ini) in the file manager.
  void mnuAbrirCarpeta_Click();
  // The "start with the session" check item: registers or removes that start, then shows
  // the registration as it actually is.
  void mnuIniciarConSesion_Click(bool start);
  // "Configuración…": the settings window, which leaves the main window working meanwhile.
  void mnuConfiguracion_Click();
  // The window was closed or the session ends: ends the program through end, at once or, when
  // the cycle is marking the tickets of a reply, once those marks are done (at most
  // CloseWaitsAtMost later; the window is hidden meanwhile). True when it waits.
  bool RequestClose(std::function<void()> end);
  // A cycle is under way.
  bool CycleRunning() const { return cycle_.has_value(); }
  // Replaces what a tick runs, so the window's own handling of ticks can be exercised
  // without a database and a service.
  void SetCycleRunner(CycleRunner runCycle) { runCycle_ = std::move(runCycle); }
  // Replaces the steady clock the status line measures waits with, so that a test can let
  // minutes pass.
  using SteadyClock = std::function<StatusLine::Clock::time_point()>;
  void SetSteadyClock(SteadyClock now) { now_ = std::move(now); }
  // Replaces CloseWaitsAtMost, so that a test need not wait that long.
  void SetCloseWaitLimit(std::chrono::milliseconds limit) { closeWaitLimit_ = limit; }

  // The values in effect, for the rest of the program (and for tests).
  const Settings& CurrentSettings() const { return settings_; }
  const Text& SettingsFile() const { return settingsFile_; }
  const Text& SettingsSection() const { return settingsSection_; }
  bool ServiceActive() const { return serviceActive_; }
  const Sync::TicketList& TicketList() const { return ticketList_; }
  const Text& ItemQuery() const { return itemQuery_; }
  const Text& MarkStatement() const { return markStatement_; }
  const Text& PendingCountQuery() const { return pendingCountQuery_; }
  // The text the status line shows now.
  Text StatusLineText() const { return statusLine_.Compose(Now()); }
  // The program's log, kept in the application folder.
  Log::Logger& ActivityLog() { return log_; }
  // The point-of-sale database's worker and connection, which the cycles use.
  Database& PointOfSaleDatabase() { return database_; }

  // The settings window's save: writes config.ini in one piece, then applies the new values
  // at once, or when the cycle under way ends. Nothing when saved, otherwise why not.
  std::optional<Text> SaveAndApplySettings(const Settings& chosen);

private:
  // What started a cycle: a tick or the menu begin a run of catch-up, a cycle started at once
  // after a full batch goes on with it.
  enum class CycleStart { Fresh, CatchingUp };

  void RunStartUp();
  void LogSettingsReading(const SettingsReading& reading);
  std::optional<Text> WriteAndApplySettings(const Settings& chosen);
  // The selected back-end's texts and batch limit from settings_.Sistema; false, with those
  // emptied, for a value that names no back-end.
  bool SelectBackendTexts();
  // Puts chosen in force without a restart: back-end, timer interval, a connection to reopen
  // at the next cycle, and a log line naming what changed. Never while a cycle runs.
  void ApplySettings(const Settings& chosen);
  // One cycle with its catch-all, then what follows every cycle however it ended: the box,
  // the status line and, after a full batch that made progress, the next cycle at once.
  void RunCycle(CycleStart start);
  // The cycle's coroutine has ended: its result, or its error logged by the catch-all.
  void OnCycleEnded();
  void AfterCycle(const std::optional<Sync::SyncCycleResult>& result);
  // A close that waited for the cycle's marks ends the program now; says so first when the
  // marks did not all finish.
  void EndAfterClose(bool marksFinished);
  bool IsFullBatch(const Sync::SyncCycleResult& result) const;
  // Whether the cycle moved the backlog on: it posted a key this run of catch-up had not
  // posted yet, or the pending count fell. Records the cycle's keys and count either way.
  bool MadeProgress(const Sync::SyncCycleResult& result);
  void OnErrorLine(const Log::ErrorLine& line);
  void ShowStatusLine();
  // Brings the activity box up to today's log; a log that cannot be read is said once, in the
  // log and so in the status line, and never stops what called.
  void ReloadActivityBox();
  // A line the log file would not take is shown in the box, and the status line says so.
  void OnUnwrittenLine(const Text& line);
  // Brings the activity box up to today's log; raises what reading the log raises.
  void ShowTodayLog();
  Text ApplicationFile(const char16_t* name) const;
  StatusLine::Clock::time_point Now() const;
  void EnterCycleStep(Sync::CycleStep step);
  // Cancels the database command of a step that has waited on it for ten minutes.
  void CancelStuckCommand();

  platform::MainWindow& window_;
  platform::Timer& timer_;
  platform::EventPump& pump_;
  Text applicationFolder_;
  // The program's log, which every line of the program goes to while this object lives.
  Log::Logger log_;
  Log::ProgramLogScope programLog_;
  InstanceLock takeInstanceLock_;
  // The program lock, held from start-up to the end of the process.
  std::optional<platform::ProgramLock> programLock_;
  CycleRunner runCycle_ = Sync::RunSyncCycle;
  SteadyClock now_;
  // The cycle under way, if any.
  std::optional<Task<Sync::SyncCycleResult>> cycle_;
  Database database_;
  // The service's client, the socket's one event handler.
  ConexionHttp::HttpClient http_;

  Settings settings_;
  // Saved while a cycle ran; put in force when it ends, so one cycle never mixes two sets.
  std::optional<Settings> pendingSettings_;
  // "Probar conexión", on a database worker and a socket of its own; null when not offered.
  std::unique_ptr<ConnectionTester> connectionTester_;
  SettingsEditor settingsEditor_;
  Text settingsFile_;
  Text settingsSection_;
  bool serviceActive_ = false;
  Sync::TicketList ticketList_;
  Text itemQuery_;
  Text markStatement_;
  Text pendingCountQuery_;
  // How many tickets the back-end's list gives at most: a cycle that sent this many may
  // have left more behind. 0 when no back-end is selected.
  int32_t batchLimit_ = 0;
  // The step of the cycle under way and since when it runs.
  std::optional<Sync::CycleStep> cycleStep_;
  StatusLine::Clock::time_point stepSince_;
  // The tickets that wait aside between cycles; a new start tries them all again.
  Sync::WaitingTickets waitingTickets_;
  // The list keys the previous cycle marked (see SyncCycleEnvironment::markedLastCycle).
  std::unordered_set<Text> markedLastCycle_;
  // The keys posted, and the last pending count taken, since the tick that began this run of
  // catch-up.
  std::unordered_set<Text> catchUpKeys_;
  std::optional<int32_t> catchUpPending_;
  StatusLine statusLine_;
  // How the program ends once a close that waits for the marks is done, and the limit on
  // that wait.
  std::function<void()> endAfterClose_;
  std::chrono::milliseconds closeWaitLimit_ = CloseWaitsAtMost;
  platform::ScheduledTask closeLimit_;
  // A next cycle posted to the event queue runs only while this object is there.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  // Where the activity box stands in today's log, so a reload reads only what is new.
  Log::TodayLogReader activityLog_{log_};
  // The last reload of the box failed and said so; the next failure stays quiet.
  bool logUnreadable_ = false;
  // A "cannot create the log folder" box is posted and not shown yet (or showing): the lines
  // written meanwhile add no box of their own.
  std::shared_ptr<bool> messageBoxPending_ = std::make_shared<bool>(false);
  // The window's hooks on the log, removed before anything they use goes.
  Log::HookList<const Log::ErrorLine&>::Registration errorLines_;
  Log::HookList<const Text&>::Registration unwrittenLines_;
  Log::HookList<const Text&>::Registration messageBoxes_;
};
