// The settings window end to end: the real Qt window and its dialog under the offscreen
// platform, driven through their controls, on top of the shell with its timer and its
// config.ini in a temporary folder.

#include "base/Ansi.h"
#include "log/Log.h"
#include "platform/qt/QtEventPump.h"
#include "platform/qt/QtMainWindow.h"
#include "platform/qt/QtSocket.h"
#include "platform/qt/QtTimer.h"
#include "shell/ServicioFenquilTarvel.h"
#include "support/TempAppFolder.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr platform::LocalDateTime Today{2026, 12, 14, 17, 5, 9};
constexpr char LogFile[] = "log_20261214.log";

class SettingsWindow : public testing::Test {
protected:
  SettingsWindow() : shell(window, timer, winsock, pump, app.Folder(), [] { return true; }) {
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
  static void Type(platform::QtSettingsDialog& dialog, const Text& key, const Text& text) {
    Line(dialog, key).setText(QString::fromStdU16String(text));
  }
  static Text ReasonOf(platform::QtSettingsDialog& dialog, const Text& key) {
    return dialog.Reason(key)->text().toStdU16String();
  }

  std::string LogLines() const { return app.ReadBytes(LogFile); }

  TempAppFolder app;
  platform::QtMainWindow window;
  platform::QtTimer timer;
  platform::QtSocket winsock;
  platform::QtEventPump pump;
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
  platform::QtSettingsDialog& dialog = Open("[Fenquil]\r\nsistema=Kimbraq\r\n");
  EXPECT_FALSE(dialog.isModal()) << "the main window goes on working";
  EXPECT_TRUE(dialog.saveButton().isEnabled());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const QString before = Line(dialog, row.key).text();

    Type(dialog, row.key, row.typed);

    EXPECT_EQ(ToUtf8(ReasonOf(dialog, row.key)), ToUtf8(row.reason));
    EXPECT_FALSE(dialog.saveButton().isEnabled());
    Line(dialog, row.key).setText(before);
    EXPECT_EQ(ReasonOf(dialog, row.key), u"");
    EXPECT_TRUE(dialog.saveButton().isEnabled());
  }
}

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
  const QPointer<platform::QtSettingsDialog> open(&dialog);
  dialog.saveButton().click();
  QApplication::processEvents();

  // Closed on saving, and deleted once the event loop gets to it.
  EXPECT_TRUE(open.isNull() || !open->isVisible());
  EXPECT_EQ(timer.Interval(), 15000);
  EXPECT_TRUE(timer.Enabled());
  EXPECT_NE(shell.TicketList().query.find(u"top 7"), Text::npos) << "Kimbraq's list, 7 tickets";
  EXPECT_EQ(shell.CurrentSettings().PwdDB, u"secreto");
  const std::string log = LogLines();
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

} // namespace
