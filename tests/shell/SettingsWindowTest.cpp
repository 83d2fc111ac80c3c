// The settings window end to end: the real Qt window and its dialog under the offscreen
// platform, driven through their controls, on top of the shell with its timer and its
// config.ini in a temporary folder. The connection test runs against a SQLite POS behind the
// real ODBC driver manager and the service double on 127.0.0.1.

#include "base/Ansi.h"
#include "log/Log.h"
#include "platform/qt/QtEventPump.h"
#include "platform/qt/QtMainWindow.h"
#include "platform/qt/QtSocket.h"
#include "platform/qt/QtTimer.h"
#include "shell/ServicioFenquilTarvel.h"
#include "support/EventLoop.h"
#include "support/OdbcTestEnvironment.h"
#include "support/PosDatabase.h"
#include "support/ServiceDouble.h"
#include "support/TempAppFolder.h"
#include "support/TestSystem.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The log's clock is pinned to this moment, so the file of the day has a known name: 2026, 12, 14
// gives log_20261214.log. LogFile has to change along with it.
constexpr platform::LocalDateTime Today{2026, 12, 14, 17, 5, 9};
constexpr char LogFile[] = "log_20261214.log";

// Open has to run before a test touches a field. The shell works on the window and timer held
// here, so a test reads outcomes straight from them.
class SettingsWindow : public testing::Test {
protected:
  SettingsWindow()
      : shell(
            window, timer, winsock, pump, app.Folder(), [] { return true; },
            [] { return std::make_unique<platform::QtSocket>(); }) {
    // Set before Open runs Form_Load, so that whatever the start writes to the log already falls
    // in LogFile.
    shell.ActivityLog().SetClock([] { return Today; });
  }

  // Starts the program on config, then opens "Configuración…" from the menu.
  platform::QtSettingsDialog& Open(const std::string& config) {
    app.WriteBytes("config.ini", config);
    shell.Form_Load();
    window.settingsItem().trigger();
    QApplication::processEvents();
    platform::QtSettingsDialog* dialog = window.settingsDialog();
    EXPECT_NE(dialog, nullptr);
    return *dialog;
  }

  static QLineEdit& Line(platform::QtSettingsDialog& dialog, const Text& key) {
    auto* line = qobject_cast<QLineEdit*>(dialog.Field(key));
    EXPECT_NE(line, nullptr) << ToUtf8(key);
    return *line;
  }
  // setText replaces the whole text and emits textChanged but not textEdited, so a check hung on
  // textEdited would not run here.
  static void Type(platform::QtSettingsDialog& dialog, const Text& key, const Text& text) {
    Line(dialog, key).setText(QString::fromStdU16String(text));
  }
  static Text ReasonOf(platform::QtSettingsDialog& dialog, const Text& key) {
    return dialog.Reason(key)->text().toStdU16String();
  }

  // The bytes as written, in Windows-1252: an "ó" to look for is "\xF3", not its two UTF-8 bytes.
  std::string LogLines() const { return app.ReadBytes(LogFile); }

  TempAppFolder app;
  platform::QtMainWindow window;
  platform::QtTimer timer;
  platform::QtSocket winsock;
  platform::QtEventPump pump;
  // Declared last, so it is built after the objects handed to it and destroyed before them; moved
  // up, it would be given objects not built yet.
  ServicioFenquilTarvel shell;
};

TEST_F(SettingsWindow, ABadValueShowsItsReasonAndBlocksSavingUntilItIsRight) {
  const struct {
    const char* name;
    Text key;
    Text typed;
    Text reason;
  } rows[] = {
      {"negative tickets per cycle", u"sinc_tickets", u"-1",
       u"debe ser un número entero de 1 a 1000"},
      {"too many tickets per cycle", u"sinc_tickets", u"1001",
       u"debe ser un número entero de 1 a 1000"},
      {"URL without a scheme", u"URLFenquil", u"facturacion.fenquil.mx/sinc_ticket.php",
       u"debe empezar con http:// o https://"},
      {"URL without a host", u"URLFenquil", u"http:///sinc_ticket.php",
       u"le falta el nombre del servidor (http://servidor/ruta)"},
      {"URL with a port and no path", u"URLFenquil", u"http://servidor:8080",
       u"tras el puerto debe ir la ruta (http://servidor:8080/ruta)"},
      {"zero minutes", u"TimeSincMins", u"0", u"debe ser un número de minutos mayor que cero"},
      {"minutes as a word", u"TimeSincMins", u"pronto",
       u"debe ser un número de minutos mayor que cero"},
      {"branch number with decimals", u"id_Sucursal", u"2.5",
       u"debe ser un número entero de 0 a 32767"},
      {"branch number as a word", u"id_Sucursal", u"centro",
       u"debe ser un número entero de 0 a 32767"},
  };
  // The file names only the system, so the other fields open with defaults. Those have to be
  // valid, or a row could find saving blocked by a value not its own.
  platform::QtSettingsDialog& dialog = Open("[Fenquil]\r\nsistema=Kimbraq\r\n");
  EXPECT_FALSE(dialog.isModal()) << "the main window goes on working";
  EXPECT_TRUE(dialog.saveButton().isEnabled());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Put back at the end of the row, so that one field at a time is wrong and the next row starts
    // with saving allowed.
    const QString before = Line(dialog, row.key).text();

    Type(dialog, row.key, row.typed);

    EXPECT_EQ(ToUtf8(ReasonOf(dialog, row.key)), ToUtf8(row.reason));
    EXPECT_FALSE(dialog.saveButton().isEnabled());
    Line(dialog, row.key).setText(before);
    EXPECT_EQ(ReasonOf(dialog, row.key), u"");
    EXPECT_TRUE(dialog.saveButton().isEnabled());
  }
}

// A name outside the known four is shown as it stands in the file instead of being replaced by a
// default, and it blocks saving from the moment the window opens, before anything is edited.
TEST_F(SettingsWindow, AnUnknownSystemInTheFileShowsWithItsReason) {
  platform::QtSettingsDialog& dialog = Open("[Fenquil]\r\nsistema=Otro\r\n");

  auto* system = qobject_cast<QComboBox*>(dialog.Field(u"sistema"));
  ASSERT_NE(system, nullptr);
  EXPECT_EQ(system->currentText(), QStringLiteral("Otro"));
  EXPECT_EQ(ToUtf8(ReasonOf(dialog, u"sistema")), "debe ser Vortela, Kimbraq, Plendor o Demo");
  EXPECT_FALSE(dialog.saveButton().isEnabled());

  system->setCurrentText(QStringLiteral("Plendor"));
  EXPECT_TRUE(dialog.saveButton().isEnabled());
}

TEST_F(SettingsWindow, OpensWithTheValuesInForceAndSavingAppliesThemWithoutARestart) {
  platform::QtSettingsDialog& dialog =
      Open("[Fenquil]\r\nTimeSincMins=5\r\nServerDB=caja1\r\nsistema=Vortela\r\nPwdDB=viejo\r\n");
  // Minutes in the file, milliseconds in the timer: 5 x 60000 = 300000. sinc_tickets is not in the
  // file, so the "top 10" below is its default.
  ASSERT_EQ(timer.Interval(), 300000);
  ASSERT_NE(shell.TicketList().query.find(u"top 10"), Text::npos);
  EXPECT_EQ(Line(dialog, u"TimeSincMins").text(), QStringLiteral("5"));
  EXPECT_EQ(Line(dialog, u"ServerDB").text(), QStringLiteral("caja1"));
  EXPECT_EQ(Line(dialog, u"PwdDB").echoMode(), QLineEdit::Password);
  EXPECT_TRUE(qobject_cast<QCheckBox*>(dialog.Field(u"ServicioActivo"))->isChecked());

  Type(dialog, u"TimeSincMins", u"0.25");
  qobject_cast<QComboBox*>(dialog.Field(u"sistema"))->setCurrentText(QStringLiteral("Kimbraq"));
  Type(dialog, u"sinc_tickets", u"7");
  Type(dialog, u"PwdDB", u"secreto");
  // Saving may delete the dialog while events are processed, and a QPointer then turns null; past
  // that point the plain reference must not be used.
  const QPointer<platform::QtSettingsDialog> open(&dialog);
  dialog.saveButton().click();
  QApplication::processEvents();

  // Closed on saving, and deleted once the event loop gets to it.
  EXPECT_TRUE(open.isNull() || !open->isVisible());
  // 0.25 x 60000 = 15000, so fractions of a minute count. Form_Load is not called again: the new
  // interval comes from the same running shell.
  EXPECT_EQ(timer.Interval(), 15000);
  EXPECT_TRUE(timer.Enabled());
  EXPECT_NE(shell.TicketList().query.find(u"top 7"), Text::npos) << "Kimbraq's list, 7 tickets";
  EXPECT_EQ(shell.CurrentSettings().PwdDB, u"secreto");
  const std::string log = LogLines();
  // The names are not in the order typed here (PwdDB was typed last), and ServerDB, left alone, is
  // not listed.
  EXPECT_NE(log.find("Configuraci\xF3n guardada; cambi\xF3: TimeSincMins, PwdDB, sistema, "
                     "sinc_tickets\r\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("secreto"), std::string::npos) << "never the password's value";
  const std::string config = app.ReadBytes("config.ini");
  EXPECT_NE(config.find("TimeSincMins=0.25\r\n"), std::string::npos) << config;
  EXPECT_NE(config.find("sistema=Kimbraq\r\n"), std::string::npos) << config;
}

TEST_F(SettingsWindow, ASaveDuringACycleIsAppliedWhenTheCycleEnds) {
  platform::QtSettingsDialog& dialog = Open("[Fenquil]\r\nTimeSincMins=5\r\n");
  int32_t intervalInCycle = 0;
  Text listInCycle;
  shell.SetCycleRunner([&](Sync::SyncCycleEnvironment environment) -> Task<Sync::SyncCycleResult> {
    Type(dialog, u"TimeSincMins", u"1");
    qobject_cast<QComboBox*>(dialog.Field(u"sistema"))->setCurrentText(QStringLiteral("Plendor"));
    dialog.saveButton().click();
    // Read after the click on save, so a shell that applied the change at once would show 60000
    // here.
    intervalInCycle = timer.Interval();
    listInCycle = environment.ticketList.query;
    co_return Sync::SyncCycleResult{};
  });

  shell.mnuSincronizarAhora_Click();

  EXPECT_EQ(intervalInCycle, 300000) << "one cycle never mixes two sets of settings";
  EXPECT_NE(listInCycle.find(u"top 10"), Text::npos) << "Vortela's list all through the cycle";
  EXPECT_NE(shell.TicketList().query, listInCycle);
  EXPECT_EQ(timer.Interval(), 60000);
  EXPECT_EQ(shell.CurrentSettings().Sistema, u"Plendor");
}

// "Probar conexión" with what is typed in the window, not yet saved.
class ConnectionTest : public SettingsWindow {
protected:
  // The base fixture is built first, so app's folder exists by the time the database path is made
  // from it.
  ConnectionTest() : pos(support::DriverPath(app.Path() / "pos.db")) {}

  // Opens the window on a config.ini that names neither the POS nor the service (and whose
  // timer does not tick during a test), then types the database and the URL in.
  platform::QtSettingsDialog& OpenAndType(const std::string& database, const std::string& url) {
    platform::QtSettingsDialog& dialog = Open(
        "[Fenquil]\r\nsistema=Demo\r\nServerDB=(local)\r\nNameDB=otra.db\r\nTimeSincMins=60\r\n");
    TypeConnection(dialog, database, url);
    return dialog;
  }
  static void TypeConnection(platform::QtSettingsDialog& dialog, const std::string& database,
                             const std::string& url) {
    Type(dialog, u"NameDB", FromUtf8(database));
    Type(dialog, u"URLFenquil", FromUtf8(url));
  }

  // The caption is the sign used here of a test under way: the button reads "Probar conexión" at
  // rest and something else while it runs, when a click on it cancels.
  static bool Probing(platform::QtSettingsDialog& dialog) {
    return dialog.probeButton()->text() != QStringLiteral("Probar conexión");
  }

  // Clicks "Probar conexión" and lets the event loop run until the test has ended; the
  // outcomes in the order shown.
  std::vector<std::string> Probe(platform::QtSettingsDialog& dialog) {
    EXPECT_TRUE(dialog.probeButton()->isVisible());
    dialog.probeButton()->click();
    EXPECT_TRUE(support::ProcessEventsUntil(
        pump, [&] { return !Probing(dialog); }, 60s));
    return Shown(dialog);
  }

  // SkipEmptyParts matters when nothing is shown: splitting an empty text would otherwise give one
  // empty line, and the comparisons with an empty list would fail.
  static std::vector<std::string> Shown(platform::QtSettingsDialog& dialog) {
    std::vector<std::string> lines;
    const QStringList shown = dialog.probeResults().toPlainText().split(u'\n', Qt::SkipEmptyParts);
    for (const QString& line : shown) {
      lines.push_back(line.toStdString());
    }
    return lines;
  }

  // Hides the base's Line in this fixture and its tests; Type still reaches the base one, where it
  // is defined. A missing line comes back as a message, so that the failed comparison says what
  // was looked for.
  static std::string Line(const std::vector<std::string>& lines, const std::string& start) {
    for (const std::string& line : lines) {
      if (line.rfind(start, 0) == 0) {
        return line;
      }
    }
    return "(no line starting with \"" + start + "\")";
  }

  PosDatabase pos;
  support::ServiceDouble service;
};

TEST_F(ConnectionTest, ReportsBothWorkingWithTheTypedValuesAndSendsNothing) {
  pos.AddTicket({.folio = "1", .code = "A"});
  pos.AddTicket({.folio = "2", .code = "B"});
  pos.AddTicket({.folio = "3", .code = "C"});
  // Leaves two of the three pending; this one mark is also the 1 that MarkedCount() must still
  // give at the end.
  pos.Execute("update tickets set sincronizado = 1 where folio = '3'");
  platform::QtSettingsDialog& dialog = OpenAndType(pos.Path(), service.Url());

  const std::vector<std::string> lines = Probe(dialog);

  EXPECT_EQ(lines.size(), 2u);
  EXPECT_EQ(Line(lines, "Base de datos"), "Base de datos: conectada, 2 tickets pendientes");
  EXPECT_EQ(Line(lines, "Servicio"), "Servicio: conectado");
  // Without a connection Requests() could be empty, and the loop below would pass having checked
  // nothing.
  ASSERT_TRUE(service.WaitForConnections(1));
  for (const std::string& request : service.Requests()) {
    EXPECT_EQ(request, "") << "no request, no ticket";
  }
  EXPECT_EQ(pos.MarkedCount(), 1) << "nothing marked";
  EXPECT_EQ(shell.CurrentSettings().NameDB, u"otra.db") << "tried, not saved";
  EXPECT_FALSE(shell.PointOfSaleDatabase().Busy()) << "the cycle's database is not used";
}

TEST_F(ConnectionTest, NamesEachFailureWithItsReasonAndKeepsItOutOfTheLog) {
  // SQLite creates a missing file but not a missing folder, so the path goes through one that is
  // not there.
  const std::string missing = support::DriverPath(app.Path()) + "/no-existe/pos.db";
  const std::string closed =
      "http://127.0.0.1:" + std::to_string(support::ServiceDouble::ClosedPort()) +
      "/sinc_ticket.php";
  platform::QtSettingsDialog& dialog = OpenAndType(missing, closed);

  const std::vector<std::string> lines = Probe(dialog);

  EXPECT_EQ(lines.size(), 2u);
  // The SQLite driver's own words for a file it cannot create.
  EXPECT_EQ(Line(lines, "Base de datos"),
            "Base de datos: no fue posible conectar: [SQLite]connect failed");
  EXPECT_EQ(Line(lines, "Servicio"),
            "Servicio: no fue posible conectar: Connection is forcefully rejected");
  const std::string log = app.Exists(LogFile) ? LogLines() : std::string();
  EXPECT_EQ(log.find("connect failed"), std::string::npos) << log;
  EXPECT_EQ(shell.StatusLineText().find(u"No fue posible"), Text::npos)
      << "the status line is about the service's work";
}

TEST_F(ConnectionTest, AValueThatCannotBeUsedIsNamedInsteadOfTried) {
  platform::QtSettingsDialog& dialog = OpenAndType(pos.Path(), "127.0.0.1/sinc_ticket.php");

  // One line in all: with the URL refused, the database is not reported on either, though its name
  // is usable. The field is named by a readable label, not by the key URLFenquil.
  EXPECT_EQ(Probe(dialog), std::vector<std::string>{"No se puede probar: Dirección (URL) debe "
                                                    "empezar con http:// o https://"});
  EXPECT_EQ(service.Connections(), 0u);
}

// A locked database holds the count (the driver waits up to 100 s for the lock) and a
// listener that never accepts holds the connection: cancelling, by the button or by closing
// the window, ends the test at once and nothing is reported afterwards.
TEST_F(ConnectionTest, CancellingASlowTestEndsItAtOnceWithNoReportAfter) {
  // Closing has to be the last row, since the dialog may be deleted after it and each row uses the
  // same reference.
  const struct {
    const char* name;
    bool byClosing;
  } rows[] = {{"the button", false}, {"closing the window", true}};
  pos.AddTicket({.folio = "1", .code = "A"});
  support::StalledListener stalled;
  const std::string url = "http://127.0.0.1:" + std::to_string(stalled.Port()) + "/sinc_ticket.php";
  // The button leaves the window open for the next row.
  platform::QtSettingsDialog& dialog = OpenAndType(pos.Path(), url);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::optional<PosDatabase::ExclusiveLock> lock(std::in_place, pos);
    const QPointer<platform::QtSettingsDialog> open(&dialog);
    dialog.probeButton()->click();
    // The condition never holds, so this runs events for the full 500 ms, which gives the test
    // time to start and stall on the lock and the listener.
    support::ProcessEventsUntil(
        pump, [] { return false; }, 500ms);
    ASSERT_TRUE(Probing(dialog));
    ASSERT_EQ(Shown(dialog), std::vector<std::string>{});

    // A cancel that waited for the driver would wait out the lock's 100 s.
    const auto before = std::chrono::steady_clock::now();
    if (row.byClosing) {
      dialog.close();
    } else {
      dialog.probeButton()->click();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);

    // With the lock gone the held count could finish; the 1500 ms of events that follow would let
    // a late report reach the window.
    lock.reset();
    support::ProcessEventsUntil(
        pump, [] { return false; }, 1500ms);
    if (row.byClosing) {
      EXPECT_TRUE(open.isNull() || !open->isVisible());
      continue;
    }
    EXPECT_FALSE(Probing(dialog));
    EXPECT_EQ(Shown(dialog), std::vector<std::string>{}) << "no report after the cancel";
  }
}

} // namespace

int main(int argc, char** argv) {
  // Before any ODBC environment exists, for every test of the program (see the CMake file).
  OdbcTestEnvironment::UseSqlServerDriver(OdbcTestEnvironment::Driver::SQLite);
  // CTest lists the tests without the offscreen platform it runs them with; the window
  // needs a platform either way, and never a real display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    // Has to come before QApplication, which picks its platform plugin when it is built.
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  // Widgets can only be made while a QApplication exists, so it is built ahead of the tests; it
  // also takes the arguments it knows out of argc and argv before gtest reads the rest.
  QApplication application(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
