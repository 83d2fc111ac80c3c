#pragma once

#include "base/Text.h"
#include "platform/Host.h"
#include "platform/MainWindow.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <variant>

// What the line under the activity box says: how many tickets wait, when the service last
// took an exchange's results and what failed last, with only the parts known so far, e.g.
//   Servicio detenido   Pendientes: 3   Último envío: 17:05:09   Último error: 17:06:00 No...
class StatusLine {
public:
  using Clock = std::chrono::steady_clock;
  // How long tickets may wait without a successful exchange before the line turns to alarm.
  static constexpr std::chrono::minutes AlarmAfter{60};
  // How much of an error's message the line shows; the log holds the whole.
  static constexpr size_t ErrorMessageLength = 80;

  // started: the program's start, which stands for the last success until there is one.
  explicit StatusLine(Clock::time_point started);

  void SetServiceActive(bool active) { serviceActive_ = active; }
  void SetPendingCount(int32_t pending) { pending_ = pending; }
  // The database could not be read, so nobody knows how many tickets wait.
  void SetPendingUnknown() { pending_ = Unknown{}; }
  void ExchangeSucceeded(const platform::LocalDateTime& at, Clock::time_point now);
  void ErrorLogged(const platform::LocalDateTime& at, const Text& message);

  Text Compose() const;
  // Alarm while tickets are known to wait and no exchange has succeeded for AlarmAfter.
  platform::MainWindow::StatusLook Look(Clock::time_point now) const;

private:
  struct Unknown {};
  struct NotCounted {};

  bool serviceActive_ = true;
  std::variant<NotCounted, Unknown, int32_t> pending_;
  Clock::time_point lastSuccess_;
  std::optional<platform::LocalDateTime> lastExchange_;
  std::optional<platform::LocalDateTime> lastErrorAt_;
  Text lastError_;
};
