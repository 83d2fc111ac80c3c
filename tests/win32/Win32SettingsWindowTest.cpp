// The settings window on the real Win32 API under Wine, driven through its controls as an
// operator would: opened from the menu, typed into, saved, its connection tested against a
// SQLite POS (through Wine's odbc32 and the host's unixODBC) and the service double; and the
// button's double-click.

#include "platform/win32/Win32MainWindow.h"

#include "base/Ansi.h"
#include "platform/win32/Win32Error.h"
#include "platform/win32/Win32EventPump.h"
#include "platform/win32/Win32Socket.h"
#include "platform/win32/Win32Timer.h"
#include "shell/ServicioFenquilTarvel.h"
#include "support/EventLoop.h"
#include "support/LogLines.h"
#include "support/OdbcTestEnvironment.h"
#include "support/PosDatabase.h"
#include "support/ServiceDouble.h"
#include "support/TempAppFolder.h"
#include "support/TestSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using platform::win32::Win32MainWindow;
using platform::win32::Win32SettingsWindow;

void Pump(std::chrono::milliseconds duration) {
  platform::win32::Win32EventPump pump;
  const auto deadline = platform::EventPump::Clock::now() + duration;
  while (platform::EventPump::Clock::now() < deadline) {
    pump.ProcessEventsUntil(deadline);
  }
}

Text TextOf(HWND control) {
  wchar_t text[512]{};
  const int length = GetWindowTextW(control, text, 512);
  return platform::win32::FromWide(text, static_cast<size_t>(length));
}

// Typing replaces an edit's text; the edit tells its window at once (EN_CHANGE).
void Type(HWND edit, const Text& text) {
  SetWindowTextW(edit, platform::win32::Wide(text));
}

// Chooses an item of a drop-down list as a click would, with the notification it sends.
void Choose(HWND combo, const Text& item) {
  const LRESULT index = SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                     reinterpret_cast<LPARAM>(platform::win32::Wide(item)));
  ASSERT_NE(index, CB_ERR) << ToUtf8(item);
  SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  SendMessageW(GetParent(combo), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo), CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(combo));
}

class Win32Settings : public testing::Test {
protected:
  Win32Settings()
      : shell(
            window, timer, winsock, pump, app.Folder(), [] { return true; },
            [] { return std::make_unique<platform::win32::Win32Socket>(); }) {
    log.Redirect(shell.ActivityLog());
  }

  Win32SettingsWindow& Open(const std::string& config) {
    app.WriteBytes("config.ini", config);
    shell.Form_Load();
    window.Show();
    PostMessageW(window.Handle(), WM_COMMAND, MAKEWPARAM(Win32MainWindow::SettingsId, 0), 0);
    Pump(200ms);
    EXPECT_NE(window.settingsWindow(), nullptr);
    return *window.settingsWindow();
  }

  LogLines log;
  TempAppFolder app;
  Win32MainWindow window;
  platform::win32::Win32Timer timer;
  platform::win32::Win32Socket winsock;
  platform::win32::Win32EventPump pump;
  ServicioFenquilTarvel shell;
};

TEST_F(Win32Settings, ABadValueShowsItsReasonAndBlocksSavingUntilItIsRight) {
  const struct {
    const char* name;
    Text key;
    Text typed;
    Text reason;
  } rows[] = {
      {"negative tickets per cycle", u"sinc_tickets", u"-1",
       u"debe ser un número entero de 1 a 1000"},
      {"URL without a scheme", u"URLFenquil", u"facturacion.fenquil.mx/sinc_ticket.php",
       u"debe empezar con http:// o https://"},
      {"zero minutes", u"TimeSincMins", u"0", u"debe ser un número de minutos mayor que cero"},
      {"branch number with decimals", u"id_Sucursal", u"2.5",
       u"debe ser un número entero de 0 a 32767"},
  };
  Win32SettingsWindow& settings = Open("[Fenquil]\r\nsistema=Kimbraq\r\n");
  ASSERT_TRUE(settings.IsOpen());
  EXPECT_TRUE(IsWindowEnabled(window.Handle())) << "the main window goes on working";
  EXPECT_EQ(GetWindow(settings.Handle(), GW_OWNER), window.Handle());
  EXPECT_TRUE(IsWindowEnabled(settings.SaveButton()));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Text before = TextOf(settings.Field(row.key));

    Type(settings.Field(row.key), row.typed);

    EXPECT_EQ(ToUtf8(TextOf(settings.Reason(row.key))), ToUtf8(row.reason));
    EXPECT_FALSE(IsWindowEnabled(settings.SaveButton()));
    Type(settings.Field(row.key), before);
    EXPECT_EQ(TextOf(settings.Reason(row.key)), u"");
    EXPECT_TRUE(IsWindowEnabled(settings.SaveButton()));
  }
}

TEST_F(Win32Settings, SavingAppliesTheValuesWithoutARestartAndKeepsThePasswordProtected) {
  Win32SettingsWindow& settings =
      Open("[Fenquil]\r\nTimeSincMins=5\r\nsistema=Vortela\r\nPwdDB=amano\r\n");
  ASSERT_EQ(timer.Interval(), 300000);
  EXPECT_EQ(TextOf(settings.Field(u"TimeSincMins")), u"5");
  EXPECT_EQ(TextOf(settings.Field(u"PwdDB")), u"amano") << "a hand-written password is read";
  EXPECT_NE(GetWindowLongPtrW(settings.Field(u"PwdDB"), GWL_STYLE) & ES_PASSWORD, 0);

  Type(settings.Field(u"TimeSincMins"), u"0.25");
  Choose(settings.Field(u"sistema"), u"Kimbraq");
  Type(settings.Field(u"sinc_tickets"), u"7");
  SendMessageW(settings.SaveButton(), BM_CLICK, 0, 0);
  Pump(100ms);

  EXPECT_FALSE(settings.IsOpen()) << ToUtf8(TextOf(settings.SaveError()));
  EXPECT_EQ(timer.Interval(), 15000);
  EXPECT_NE(shell.TicketList().query.find(u"top 7"), Text::npos);
  ASSERT_FALSE(log.Messages().empty());
  EXPECT_EQ(ToUtf8(log.Messages().back()),
            "Configuración guardada; cambió: TimeSincMins, sistema, sinc_tickets");
  // The hand-written password moved into its protected form at this save.
  const std::string config = app.ReadBytes("config.ini");
  EXPECT_EQ(config.find("amano"), std::string::npos) << config;
  EXPECT_NE(config.find("PwdDB=\r\n"), std::string::npos) << config;
  EXPECT_NE(config.find("PwdDBProtegida="), std::string::npos) << config;

  // Opened again, it shows the values now in force, the password read back from its
  // protected form.
  PostMessageW(window.Handle(), WM_COMMAND, MAKEWPARAM(Win32MainWindow::SettingsId, 0), 0);
  Pump(200ms);
  ASSERT_NE(window.settingsWindow(), nullptr);
  EXPECT_EQ(TextOf(window.settingsWindow()->Field(u"TimeSincMins")), u"0.25");
  EXPECT_EQ(TextOf(window.settingsWindow()->Field(u"PwdDB")), u"amano");
}

// "Probar conexión" with what is typed in the window, not yet saved.
class Win32ConnectionTest : public Win32Settings {
protected:
  static void SetUpTestSuite() {
    OdbcTestEnvironment::UseSqlServerDriver(OdbcTestEnvironment::Driver::SQLite);
  }

  Win32ConnectionTest() : pos(support::DriverPath(app.Path() / "pos.db")) {}

  // Opens the window on a config.ini that names neither the POS nor the service (and whose
  // timer does not tick during a test), then types the database and the URL in.
  Win32SettingsWindow& OpenAndType(const std::string& database, const std::string& url) {
    Win32SettingsWindow& settings =
        Open("[Fenquil]\r\nsistema=Demo\r\nServerDB=(local)\r\nNameDB=otra.db\r\n"
             "TimeSincMins=60\r\n");
    Type(settings.Field(u"NameDB"), FromUtf8(database));
    Type(settings.Field(u"URLFenquil"), FromUtf8(url));
    return settings;
  }

  static bool Probing(const Win32SettingsWindow& settings) {
    return TextOf(settings.ProbeButton()) != u"Probar conexión";
  }

  static std::vector<std::string> Shown(const Win32SettingsWindow& settings) {
    std::vector<std::string> lines;
    const std::string text = ToUtf8(TextOf(settings.ProbeResults()));
    size_t start = 0;
    while (start < text.size()) {
      const size_t end = std::min(text.find("\r\n", start), text.size());
      lines.push_back(text.substr(start, end - start));
      start = end + 2;
    }
    return lines;
  }

  // Clicks "Probar conexión" and lets the message loop run until the test has ended.
  std::vector<std::string> Probe(const Win32SettingsWindow& settings) {
    EXPECT_TRUE(IsWindowVisible(settings.ProbeButton()));
    SendMessageW(settings.ProbeButton(), BM_CLICK, 0, 0);
    EXPECT_TRUE(support::ProcessEventsUntil(
        pump, [&] { return !Probing(settings); }, 60s));
    return Shown(settings);
  }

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

TEST_F(Win32ConnectionTest, ReportsBothWorkingWithTheTypedValuesAndSendsNothing) {
  pos.AddTicket({.folio = "1", .code = "A"});
  pos.AddTicket({.folio = "2", .code = "B"});
  Win32SettingsWindow& settings = OpenAndType(pos.Path(), service.Url());

  const std::vector<std::string> lines = Probe(settings);

  EXPECT_EQ(lines.size(), 2u);
  EXPECT_EQ(Line(lines, "Base de datos"), "Base de datos: conectada, 2 tickets pendientes");
  EXPECT_EQ(Line(lines, "Servicio"), "Servicio: conectado");
  ASSERT_TRUE(service.WaitForConnections(1));
  for (const std::string& request : service.Requests()) {
    EXPECT_EQ(request, "") << "no request, no ticket";
  }
  EXPECT_EQ(shell.CurrentSettings().NameDB, u"otra.db") << "tried, not saved";
}

TEST_F(Win32ConnectionTest, NamesEachFailureWithItsReason) {
  const std::string closed =
      "http://127.0.0.1:" + std::to_string(support::ServiceDouble::ClosedPort()) +
      "/sinc_ticket.php";
  // The driver takes a host path, and Wine names the host path only of what exists: the
  // missing folder goes after the application folder's.
  Win32SettingsWindow& settings =
      OpenAndType(support::DriverPath(app.Path()) + "/no-existe/pos.db", closed);

  const std::vector<std::string> lines = Probe(settings);

  EXPECT_EQ(lines.size(), 2u);
  EXPECT_EQ(Line(lines, "Base de datos"),
            "Base de datos: no fue posible conectar: [SQLite]connect failed");
  EXPECT_EQ(Line(lines, "Servicio"),
            "Servicio: no fue posible conectar: Connection is forcefully rejected");
  for (const Text& message : log.Messages()) {
    EXPECT_EQ(message.find(u"connect failed"), Text::npos) << "kept out of the log";
  }
}

// A locked database holds the count and a listener that never accepts holds the connection:
// cancelling, by the button or by closing the window, ends the test at once and nothing is
// reported afterwards.
TEST_F(Win32ConnectionTest, CancellingASlowTestEndsItAtOnceWithNoReportAfter) {
  const struct {
    const char* name;
    bool byClosing;
  } rows[] = {{"the button", false}, {"closing the window", true}};
  pos.AddTicket({.folio = "1", .code = "A"});
  support::StalledListener stalled;
  const std::string url = "http://127.0.0.1:" + std::to_string(stalled.Port()) + "/sinc_ticket.php";
  // The button leaves the window open for the next row.
  Win32SettingsWindow& settings = OpenAndType(pos.Path(), url);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::optional<PosDatabase::ExclusiveLock> lock(std::in_place, pos);
    SendMessageW(settings.ProbeButton(), BM_CLICK, 0, 0);
    support::ProcessEventsUntil(
        pump, [] { return false; }, 500ms);
    ASSERT_TRUE(Probing(settings));
    ASSERT_EQ(Shown(settings), std::vector<std::string>{});

    // A cancel that waited for the driver would wait out the lock's 100 s.
    const auto before = std::chrono::steady_clock::now();
    if (row.byClosing) {
      SendMessageW(settings.Handle(), WM_CLOSE, 0, 0);
    } else {
      SendMessageW(settings.ProbeButton(), BM_CLICK, 0, 0);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
    EXPECT_FALSE(Probing(settings));

    lock.reset();
    support::ProcessEventsUntil(
        pump, [] { return false; }, 1500ms);
    EXPECT_EQ(Shown(settings), std::vector<std::string>{}) << "no report after the cancel";
  }
  EXPECT_FALSE(settings.IsOpen());
}

// A second click within the double-click time arrives as a double-click notification; the
// operator clicked twice, so the switch toggles twice.
TEST(Win32MainWindowClicks, ADoubleClickNotificationCountsAsAClick) {
  Win32MainWindow window;
  window.Show();
  int clicks = 0;
  window.SetClickHandler([&] { ++clicks; });
  const auto notify = [&](WORD code) {
    PostMessageW(window.Handle(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(window.cmdService()), code),
                 reinterpret_cast<LPARAM>(window.cmdService()));
  };
  for (int i = 0; i < 5; ++i) {
    notify(BN_CLICKED);
    notify(BN_DOUBLECLICKED);
  }
  Pump(300ms);
  EXPECT_EQ(clicks, 10);
}

} // namespace
