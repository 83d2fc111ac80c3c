#pragma once

#include "base/Text.h"
#include "platform/Host.h"
#include "platform/MainWindow.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <variant>

// What the line under the activity box says: a cycle that has run for long, how many tickets
// wait, when the service last took an exchange's results and what failed last, with only the
// parts known so far, e.g.
//   Servicio detenido   Pendientes: 3   Último envío: 17:05:09   Último error: 17:06:00 No...
//   Ciclo en curso desde 17:05:09 (marcando tickets)   Pendientes: 3
class StatusLine {
public:
  using Clock = std::chrono::steady_clock;
  // How long tickets may wait without a successful exchange, or the count stay unknown,
  // before the line turns to alarm.
  static constexpr std::chrono::minutes AlarmAfter{60};
  // A cycle under way is shown once it has run this long, and turns the line to alarm after
  // the second: a call that never returns must not leave a window that looks healthy.
  static constexpr std::chrono::minutes CycleShownAfter{2};
  static constexpr std::chrono::minutes CycleAlarmAfter{10};
  // How much of an error's message the line shows; the log holds the whole.
  static constexpr size_t ErrorMessageLength = 80;

  // started: the program's start, which stands for the last success until there is one.
  explicit StatusLine(Clock::time_point started);

  void SetServiceActive(bool active) { serviceActive_ = active; }
  void SetPendingCount(int32_t pending) { pending_ = pending; }
  // The database could not be read, so nobody knows how many tickets wait; since now, unless
  // the count was unknown already.
  void SetPendingUnknown(Clock::time_point now);
  void ExchangeSucceeded(const platform::LocalDateTime& at, Clock::time_point now);
  void ErrorLogged(const platform::LocalDateTime& at, const Text& message);
  // A cycle began at this time of day; step names what it does now (empty: not said yet).
  void CycleStarted(const platform::LocalDateTime& at, Clock::time_point now);
  void CycleStep(const Text& step) { cycleStep_ = step; }
  void CycleEnded() { cycle_.reset(); }

  Text Compose(Clock::time_point now) const;
  // Alarm while tickets are known to wait and no exchange has succeeded for AlarmAfter, while
  // the count has been unknown for AlarmAfter, and while a cycle has run CycleAlarmAfter.
  platform::MainWindow::StatusLook Look(Clock::time_point now) const;

private:
  struct Unknown {
    Clock::time_point since;
  };
  struct NotCounted {};
  struct CycleUnderWay {
    platform::LocalDateTime at;
    Clock::time_point since;
  };

  bool serviceActive_ = true;
  std::variant<NotCounted, Unknown, int32_t> pending_;
  Clock::time_point lastSuccess_;
  std::optional<platform::LocalDateTime> lastExchange_;
  std::optional<platform::LocalDateTime> lastErrorAt_;
  Text lastError_;
  std::optional<CycleUnderWay> cycle_;
  Text cycleStep_;
};
