/*
 * Plays scripted events into a status line and checks the text it composes and the look it takes
 * at a chosen moment. Each table row gets a new line made at Start, so no row depends on another.
 * The start of a cycle and an exchange are given both a time of day, which is what is shown, and a
 * time point, from which elapsed time is measured. No clock is read, so a row can stand just short
 * of a limit or exactly on it without waiting.
 */
#include "shell/StatusLine.h"

#include "base/Ansi.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace std::chrono_literals;
using Look = platform::MainWindow::StatusLook;

const StatusLine::Clock::time_point Start{};
// One-digit hour, minute and second, to show that they are padded: 09:05:07.
constexpr platform::LocalDateTime Morning{2026, 12, 14, 9, 5, 7};
constexpr platform::LocalDateTime Noon{2026, 12, 14, 12, 0, 0};

TEST(StatusLine, ShowsOnlyThePartsThatApply) {
  // 41 characters of text and 100 of filler make 141, so the row that uses it shows a cut only
  // while ErrorMessageLength is below that.
  const Text longError = u"No fue posible conectar con el servidor: " + Text(100, u'x');
  struct Row {
    const char* name;
    std::function<void(StatusLine&)> events;
    Text expected;
  };
  const Row rows[] = {
      {"nothing known yet", [](StatusLine&) {}, u"Pendientes: sin contar aún"},
      {"stopped before anything is known", [](StatusLine& s) { s.SetServiceActive(false); },
       u"Servicio detenido   Pendientes: sin contar aún"},
      {"a count", [](StatusLine& s) { s.SetPendingCount(3); }, u"Pendientes: 3"},
      {"nothing pending", [](StatusLine& s) { s.SetPendingCount(0); }, u"Pendientes: 0"},
      {"an unreadable database after a count",
       [](StatusLine& s) {
         s.SetPendingCount(3);
         // The old 3 is not kept once a count fails, and "?" is told apart from never having
         // counted.
         s.SetPendingUnknown(Start);
       },
       u"Pendientes: ?"},
      {"every part, stopped",
       [&](StatusLine& s) {
         s.SetPendingCount(12);
         s.ExchangeSucceeded(Morning, Start);
         s.ErrorLogged(Noon, u"Error desconocido en Timer");
         s.SetServiceActive(false);
       },
       u"Servicio detenido   Pendientes: 12   Último envío: 09:05:07   Último error: 12:00:00 "
       u"Error desconocido en Timer"},
      {"the latest exchange and error count",
       [&](StatusLine& s) {
         // No count was ever set here, yet "sin contar aún" is absent: it gives way once there is
         // an exchange or an error to show.
         s.ExchangeSucceeded(Morning, Start);
         s.ErrorLogged(Morning, u"primero");
         s.ExchangeSucceeded(Noon, Start + 1h);
         s.ErrorLogged(Noon, u"segundo");
       },
       u"Último envío: 12:00:00   Último error: 12:00:00 segundo"},
      {"a long error is cut", [&](StatusLine& s) { s.ErrorLogged(Noon, longError); },
       u"Último error: 12:00:00 " + longError.substr(0, StatusLine::ErrorMessageLength)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StatusLine line(Start);
    row.events(line);
    EXPECT_EQ(ToUtf8(line.Compose(Start)), ToUtf8(row.expected));
  }
}

TEST(StatusLine, ShowsACycleOnlyOnceItHasRunTwoMinutes) {
  struct Row {
    const char* name;
    std::function<void(StatusLine&)> events;
    StatusLine::Clock::time_point now;
    Text expected;
  };
  const Row rows[] = {
      {"under way for a minute",
       [](StatusLine& s) {
         // 119 s is one second short of the limit; the next row stands exactly on it, at 120 s,
         // and the cycle is shown.
         s.CycleStarted(Morning, Start);
         s.CycleStep(u"leyendo tickets");
       },
       Start + 119s, u"Pendientes: sin contar aún"},
      {"under way for two minutes, with its step and the count",
       [](StatusLine& s) {
         s.SetPendingCount(4);
         s.CycleStarted(Morning, Start);
         s.CycleStep(u"marcando tickets");
       },
       Start + 2min, u"Ciclo en curso desde 09:05:07 (marcando tickets)   Pendientes: 4"},
      {"before its first step", [](StatusLine& s) { s.CycleStarted(Morning, Start); }, Start + 3min,
       u"Ciclo en curso desde 09:05:07"},
      {"ended",
       [](StatusLine& s) {
         s.CycleStarted(Morning, Start);
         s.CycleEnded();
       },
       Start + 3min, u"Pendientes: sin contar aún"},
      {"a new cycle forgets the old step",
       [](StatusLine& s) {
         s.CycleStarted(Morning, Start);
         s.CycleStep(u"contando pendientes");
         s.CycleEnded();
         // The step goes with the cycle it belonged to, and the two minutes run from the second
         // start: here 5 have passed, not 65.
         s.CycleStarted(Noon, Start + 1h);
       },
       Start + 1h + 5min, u"Ciclo en curso desde 12:00:00"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StatusLine line(Start);
    row.events(line);
    EXPECT_EQ(ToUtf8(line.Compose(row.now)), ToUtf8(row.expected));
  }
}

// Three conditions raise the alarm: tickets pending with no success for 60 minutes, counted from
// the start if there was none; a count unknown for 60 minutes; a cycle under way for 10.
TEST(StatusLine, TurnsToAlarmWhenTicketsWaitAnHourWithoutASuccessfulExchange) {
  struct Row {
    const char* name;
    std::function<void(StatusLine&)> events;
    StatusLine::Clock::time_point now;
    Look expected;
  };
  const Row rows[] = {
      {"pending, an hour since start, never a success", [](StatusLine& s) { s.SetPendingCount(1); },
       Start + 60min, Look::Alarm},
      {"pending, not yet an hour since start", [](StatusLine& s) { s.SetPendingCount(1); },
       Start + 59min, Look::Normal},
      {"pending, a success 59 minutes ago",
       [](StatusLine& s) {
         s.SetPendingCount(5);
         // A success restarts the hour: from 2 h to 2 h 59 min is 59 minutes, while the next row,
         // at 3 h, reaches 60.
         s.ExchangeSucceeded(Noon, Start + 2h);
       },
       Start + 2h + 59min, Look::Normal},
      {"pending, the last success an hour ago",
       [](StatusLine& s) {
         s.SetPendingCount(5);
         s.ExchangeSucceeded(Noon, Start + 2h);
       },
       Start + 3h, Look::Alarm},
      {"nothing pending for hours", [](StatusLine& s) { s.SetPendingCount(0); }, Start + 5h,
       Look::Normal},
      {"count unknown for 59 minutes", [](StatusLine& s) { s.SetPendingUnknown(Start); },
       Start + 59min, Look::Normal},
      {"count unknown for an hour, however often it failed since",
       [](StatusLine& s) {
         s.SetPendingUnknown(Start);
         // The first failure sets the time: counted from this second one only 30 minutes would
         // have passed, and the look would be Normal.
         s.SetPendingUnknown(Start + 30min);
       },
       Start + 60min, Look::Alarm},
      {"count read again after an hour unknown",
       [](StatusLine& s) {
         s.SetPendingUnknown(Start);
         s.SetPendingCount(0);
       },
       Start + 2h, Look::Normal},
      {"a cycle under way for 9 minutes",
       [](StatusLine& s) { s.CycleStarted(Morning, Start + 1min); }, Start + 10min, Look::Normal},
      {"a cycle under way for 10 minutes",
       [](StatusLine& s) { s.CycleStarted(Morning, Start + 1min); }, Start + 11min, Look::Alarm},
      {"a cycle that ended after 10 minutes",
       [](StatusLine& s) {
         // Begun at minute 1, the cycle would reach its 10 minutes at minute 11; ending it takes
         // the alarm away.
         s.CycleStarted(Morning, Start + 1min);
         s.CycleEnded();
       },
       Start + 11min, Look::Normal},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StatusLine line(Start);
    row.events(line);
    EXPECT_EQ(line.Look(row.now), row.expected);
  }
}

} // namespace
