// The settings window on the real Win32 API under Wine, driven through its controls as an
// operator would: opened from the menu, typed into, saved; and the button's double-click.

#include "platform/win32/Win32MainWindow.h"

#include "base/Ansi.h"
#include "platform/win32/Win32Error.h"
#include "platform/win32/Win32EventPump.h"
#include "platform/win32/Win32Socket.h"
#include "platform/win32/Win32Timer.h"
#include "shell/ServicioFenquilTarvel.h"
#include "support/LogLines.h"
#include "support/TempAppFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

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
  Win32Settings() : shell(window, timer, winsock, pump, app.Folder(), [] { return true; }) {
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
