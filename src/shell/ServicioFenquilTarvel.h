#pragma once

#include "base/Text.h"
#include "http/ConexionHttp.h"
#include "log/Log.h"
#include "platform/EventPump.h"
#include "platform/MainWindow.h"
#include "platform/ProgramLock.h"
#include "platform/Socket.h"
#include "platform/Timer.h"
#include "settings/Settings.h"
#include "settings/SettingsFile.h"
#include "shell/BlockingCallThread.h"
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
// service switch, the timer's tick that runs the sync cycle, and the socket's events. The
// window, timer, socket and event pump are the platform's; this class only decides.
class ServicioFenquilTarvel {
public:
  // What main does after Form_Load: go on with the window, or end at once and silently
  // because another copy of the program is running.
  enum class LoadResult { Continue, EndSilently };

  // Takes the machine-wide lock that the first copy of this program holds for its life;
  // true when this copy got it.
  using InstanceLock = std::function<bool()>;
  // Runs one sync cycle; Sync::RunSyncCycle unless replaced.
  using CycleRunner = std::function<Sync::SyncCycleResult(const Sync::SyncCycleEnvironment&)>;

  static constexpr const char16_t* Caption = u"Tarvel - Fenquil";
  static constexpr const char16_t* SectionName = u"Fenquil";
  // The timer's interval before start-up sets it, in milliseconds.
  static constexpr int32_t DesignInterval = 100;

  // Installs itself as the handler of the button's click, the timer's tick, the menu and the
  // socket's events, and as the way the database's blocking calls are run (on a thread of
  // their own, while the window goes on processing its events); the timer is left disabled
  // with its design interval. takeInstanceLock defaults to the platform's program lock named
  // after this executable's file.
  ServicioFenquilTarvel(platform::MainWindow& window, platform::Timer& timer,
                        platform::Socket& winsock, platform::EventPump& pump,
                        Text applicationFolder, InstanceLock takeInstanceLock = {});
  ~ServicioFenquilTarvel();
  ServicioFenquilTarvel(const ServicioFenquilTarvel&) = delete;
  ServicioFenquilTarvel& operator=(const ServicioFenquilTarvel&) = delete;

  // The window's load event: single-instance rule, activity box, settings read and written
  // back, back-end selection, timer. Every error ends start-up with one log line.
  LoadResult Form_Load();
  // Stops or restarts synchronisation; the choice is not saved.
  void cmdService_Click();
  // Runs one sync cycle, unless one is already running further down the stack.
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
  // Replaces what a tick runs, so the window's own handling of ticks can be exercised
  // without a database and a service.
  void SetCycleRunner(CycleRunner runCycle) { runCycle_ = std::move(runCycle); }

  // The values in effect, for the rest of the program (and for tests).
  const Settings& CurrentSettings() const { return settings_; }
  const Text& SettingsFile() const { return settingsFile_; }
  const Text& SettingsSection() const { return settingsSection_; }
  bool ServiceActive() const { return serviceActive_; }
  const Text& TicketListQuery() const { return ticketListQuery_; }
  const Text& ItemQuery() const { return itemQuery_; }
  const Text& MarkStatement() const { return markStatement_; }
  const Text& PendingCountQuery() const { return pendingCountQuery_; }
  // The text the status line shows now.
  Text StatusLineText() const { return statusLine_.Compose(); }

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
  void AfterCycle(const std::optional<Sync::SyncCycleResult>& result);
  bool IsFullBatch(const Sync::SyncCycleResult& result) const;
  // Whether the cycle moved the backlog on: it posted a key this run of catch-up had not
  // posted yet, or the pending count fell. Records the cycle's keys and count either way.
  bool MadeProgress(const Sync::SyncCycleResult& result);
  void OnErrorLine(const Log::ErrorLine& line);
  void ShowStatusLine();
  void ReloadActivityBox();
  // Brings the activity box up to today's log; raises what reading the log raises.
  void ShowTodayLog();
  Text ApplicationFile(const char16_t* name) const;

  platform::MainWindow& window_;
  platform::Timer& timer_;
  platform::Socket& winsock_;
  platform::EventPump& pump_;
  Text applicationFolder_;
  InstanceLock takeInstanceLock_;
  // The program lock, held from start-up to the end of the process.
  std::optional<platform::ProgramLock> programLock_;
  CycleRunner runCycle_ = Sync::RunSyncCycle;
  // The socket's four events go to the transport's handlers (winsock_Connect, ...).
  ConexionHttp::SocketEventForwarder socketEvents_;

  Settings settings_;
  // Saved while a cycle ran; put in force when it ends, so one cycle never mixes two sets.
  std::optional<Settings> pendingSettings_;
  SettingsEditor settingsEditor_;
  Text settingsFile_;
  Text settingsSection_;
  bool serviceActive_ = false;
  Text ticketListQuery_;
  Text itemQuery_;
  Text markStatement_;
  Text pendingCountQuery_;
  // How many tickets the back-end's list gives at most: a cycle that sent this many may
  // have left more behind. 0 when no back-end is selected.
  int32_t batchLimit_ = 0;
  bool cycleRunning_ = false;
  // The tickets that wait aside between cycles; a new start tries them all again.
  Sync::WaitingTickets waitingTickets_;
  // The list keys the previous cycle marked (see SyncCycleEnvironment::markedLastCycle).
  std::unordered_set<Text> markedLastCycle_;
  // The keys posted, and the last pending count taken, since the tick that began this run of
  // catch-up.
  std::unordered_set<Text> catchUpKeys_;
  std::optional<int32_t> catchUpPending_;
  StatusLine statusLine_;
  BlockingCallThread blockingCalls_;
  // A next cycle posted to the event queue runs only while this object is there.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  // Where the activity box stands in today's log, so a reload reads only what is new.
  Log::TodayLogReader activityLog_;
};
