/*
 * Turns what a cycle reports into one line of text and a normal or alarm look. The event methods
 * only record state and times; Compose and Look work out the rest from the moment they are given,
 * so a long cycle or an alarm appears only when they are asked again. Times of day are for
 * showing, steady clock points for measuring how long something has lasted.
 */
#include "shell/StatusLine.h"

#include "base/NumberText.h"

namespace {

constexpr const char16_t* PartSeparator = u"   ";
constexpr const char16_t* StoppedPrefix = u"Servicio detenido   ";
constexpr const char16_t* NotCountedYet = u"Pendientes: sin contar aún";

Text TimeOfDay(const platform::LocalDateTime& at) {
  return DigitPattern(at.hour, 2) + u":" + DigitPattern(at.minute, 2) + u":" +
         DigitPattern(at.second, 2);
}

// Adds a part after those already there.
void AddPart(Text& line, const Text& part) {
  if (!line.empty()) {
    line += PartSeparator;
  }
  line += part;
}

} // namespace

StatusLine::StatusLine(Clock::time_point started) : lastSuccess_(started) {}

void StatusLine::SetPendingUnknown(Clock::time_point now) {
  // A repeated failure keeps the first time; otherwise each failed read would restart the wait for
  // the alarm.
  if (!std::holds_alternative<Unknown>(pending_)) {
    pending_ = Unknown{now};
  }
}

void StatusLine::CycleStarted(const platform::LocalDateTime& at, Clock::time_point now) {
  cycle_ = CycleUnderWay{at, now};
  cycleStep_.clear();
}

void StatusLine::ExchangeSucceeded(const platform::LocalDateTime& at, Clock::time_point now) {
  lastExchange_ = at;
  // Separate from lastExchange_ because it begins as the program's start, which must not be shown
  // as an exchange.
  lastSuccess_ = now;
}

void StatusLine::ErrorLogged(const platform::LocalDateTime& at, const Text& message) {
  lastErrorAt_ = at;
  lastError_ = message.substr(0, ErrorMessageLength);
}

Text StatusLine::Compose(Clock::time_point now) const {
  Text parts;
  if (cycle_ && now - cycle_->since >= CycleShownAfter) {
    Text part = u"Ciclo en curso desde " + TimeOfDay(cycle_->at);
    if (!cycleStep_.empty()) {
      part += u" (" + cycleStep_ + u")";
    }
    AddPart(parts, part);
  }
  if (std::holds_alternative<Unknown>(pending_)) {
    AddPart(parts, u"Pendientes: ?");
  } else if (const int32_t* pending = std::get_if<int32_t>(&pending_)) {
    AddPart(parts, u"Pendientes: " + IntegerText(*pending));
  }
  if (lastExchange_) {
    AddPart(parts, u"Último envío: " + TimeOfDay(*lastExchange_));
  }
  if (lastErrorAt_) {
    AddPart(parts, u"Último error: " + TimeOfDay(*lastErrorAt_) + u" " + lastError_);
  }
  // Until the first cycle has counted, the line says so rather than staying blank.
  if (parts.empty()) {
    parts = NotCountedYet;
  }
  return serviceActive_ ? parts : StoppedPrefix + parts;
}

platform::MainWindow::StatusLook StatusLine::Look(Clock::time_point now) const {
  using platform::MainWindow;
  // Tested before the count, so a cycle running 10 minutes alarms even with 0 tickets pending.
  if (cycle_ && now - cycle_->since >= CycleAlarmAfter) {
    return MainWindow::StatusLook::Alarm;
  }
  if (const Unknown* unknown = std::get_if<Unknown>(&pending_)) {
    return now - unknown->since >= AlarmAfter ? MainWindow::StatusLook::Alarm
                                              : MainWindow::StatusLook::Normal;
  }
  const int32_t* pending = std::get_if<int32_t>(&pending_);
  // With 3 pending, the alarm comes 60 minutes after lastSuccess_; with 0 it does not come,
  // however old that is.
  if (pending != nullptr && *pending > 0 && now - lastSuccess_ >= AlarmAfter) {
    return MainWindow::StatusLook::Alarm;
  }
  return MainWindow::StatusLook::Normal;
}
