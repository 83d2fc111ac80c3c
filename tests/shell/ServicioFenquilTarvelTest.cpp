#include "shell/ServicioFenquilTarvel.h"

#include "base/Ansi.h"
#include "base/RuntimeError.h"
#include "db/BaseDatos.h"
#include "log/Log.h"
#include "platform/qt/QtEventPump.h"
#include "platform/qt/QtMainWindow.h"
#include "platform/qt/QtSocket.h"
#include "platform/qt/QtTimer.h"
#include "settings/INI.h"
#include "shell/UnknownError.h"
#include "support/TempAppFolder.h"
#include "sync/QuerySets.h"

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QScrollBar>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <optional>

namespace {

// The log's clock stands still in these tests, so every line carries this stamp.
constexpr platform::LocalDateTime Today{2026, 12, 14, 17, 5, 9};
constexpr char LogFile[] = "log_20261214.log";
constexpr char Stamp[] = "14/12/2026 17:05:09 ";
constexpr char BinaryJunk[] = "\0\xFF\xFE[\x01]\n=\x80\r\r\n[Fenquil\n\0=\0\n\n\xFF";

// Solid pictures the switch loads from the application folder, told apart by colour.
const QColor StartColour(0, 160, 0);
const QColor StartDownColour(150, 230, 150);
const QColor StopColour(200, 0, 0);
const QColor StopDownColour(250, 150, 150);

void WritePicture(const TempAppFolder& app, const char* name, const QColor& colour) {
  QImage image(105, 33, QImage::Format_RGB32);
  image.fill(colour);
  ASSERT_TRUE(image.save(QString::fromStdString((app.Path() / name).string()), "JPG", 100));
}

bool Shows(const QPixmap& picture, const QColor& colour) {
  const QColor centre = picture.toImage().pixelColor(52, 16);
  return std::abs(centre.red() - colour.red()) < 12 &&
         std::abs(centre.green() - colour.green()) < 12 &&
         std::abs(centre.blue() - colour.blue()) < 12;
}

// The real window, timer, socket and event pump, a temporary application folder, and the
// shell on top, as main builds them; only the program lock and the clock are the test's.
class Shell {
public:
  enum class OtherCopy { None, Running };

  explicit Shell(OtherCopy otherCopy = OtherCopy::None)
      : shell(window, timer, winsock, pump, app.Folder(),
              [otherCopy] { return otherCopy == OtherCopy::None; }) {
    Log::SetFolder(app.Folder());
    Log::SetClock([] { return Today; });
  }
  ~Shell() {
    Log::SetClock(nullptr);
    Log::SetFolder(u"");
  }

  void WriteConfig(const std::string& bytes) const { app.WriteBytes("config.ini", bytes); }
  std::string Config() const { return app.ReadBytes("config.ini"); }
  std::string LogLines() const { return app.ReadBytes(LogFile); }

  TempAppFolder app;
  platform::QtMainWindow window;
  platform::QtTimer timer;
  platform::QtSocket winsock;
  platform::QtEventPump pump;
  ServicioFenquilTarvel shell;
};

std::string DefaultConfig() {
  return "[Fenquil]\r\n"
         "ServicioActivo=1\r\n"
         "TimeSincMins=0.5\r\n"
         "ServerDB=(local)\r\n"
         "NameDB=master\r\n"
         "UserDB=" +
         ToAnsi(BaseDatos::WindowsUserName()) +
         "\r\n"
         "PwdDB=\r\n"
         "URLFenquil=http://facturacion.fenquil.mx/sinc_ticket.php\r\n"
         "VersionFenquil=1.0\r\n"
         "LlaveEmpresa=\r\n"
         "LlaveSucursal=\r\n"
         "sistema=Vortela\r\n"
         "ProdClave=90101501\r\n"
         "UnidadClave=E48\r\n"
         "sinc_tickets=5\r\n"
         "id_Sucursal=1\r\n"
         "redondeo=6\r\n"
         "MetodoPago=PUE\r\n"
         "CertificadoRaiz=\r\n";
}

TEST(FormLoad, WithoutConfigWritesEverySettingInOrderAndArmsTheTimer) {
  Shell s;
  ASSERT_EQ(s.shell.Form_Load(), ServicioFenquilTarvel::LoadResult::Continue);

  EXPECT_EQ(s.Config(), DefaultConfig());
  EXPECT_EQ(s.timer.Interval(), 30000);
  EXPECT_TRUE(s.timer.Enabled());
  EXPECT_TRUE(s.shell.ServiceActive());
  EXPECT_EQ(s.shell.TicketListQuery(), Sync::TicketListQuery(Sync::Backend::Vortela, 5));
  EXPECT_EQ(s.shell.ItemQuery(), Sync::ItemQuery(Sync::Backend::Vortela));
  EXPECT_EQ(s.shell.MarkStatement(), Sync::MarkStatement(Sync::Backend::Vortela));
  EXPECT_EQ(s.shell.SettingsFile(), s.app.File("config.ini"));
  EXPECT_EQ(s.shell.SettingsSection(), u"Fenquil");
  // A successful start logs nothing; the day's file holds the empty line that began it.
  EXPECT_EQ(s.LogLines(), "\r\n");
  EXPECT_EQ(s.window.ActivityText(), u"");
}

TEST(FormLoad, NormalisesWritesBackAndArmsTheTimerFromTheFile) {
  struct Row {
    const char* name;
    std::string lines;                // key lines of section Fenquil in the file before the start
    std::vector<std::string> written; // lines the file must hold afterwards
    int32_t interval;
    bool enabled;
    bool serviceActive;
    std::string log; // lines after the empty one that begins the day
  };
  const std::string formLoadError = std::string(Stamp) + "Error desconocido en Form Load\r\n";
  const Row rows[] = {
      {"minutes with a unit",
       "TimeSincMins=2 min\r\n",
       {"TimeSincMins=2\r\n"},
       120000,
       true,
       true,
       ""},
      {"quarter of a minute",
       "TimeSincMins=0.25\r\n",
       {"TimeSincMins=0.25\r\n"},
       15000,
       true,
       true,
       ""},
      {"minutes without a number",
       "TimeSincMins=pronto\r\n",
       {"TimeSincMins=0\r\n"},
       0,
       true,
       true,
       ""},
      {"negative minutes", "TimeSincMins=-1\r\n", {"TimeSincMins=-1\r\n"}, -60000, true, true, ""},
      {"tiny minutes in exponent form",
       "TimeSincMins=1e-5\r\n",
       {"TimeSincMins=0.00001\r\n"},
       1,
       true,
       true,
       ""},
      {"huge switch value in exponent form",
       "ServicioActivo=1E+20\r\n",
       {"ServicioActivo=100000000000000000000\r\n"},
       30000,
       true,
       true,
       ""},
      {"service off", "ServicioActivo=0\r\n", {"ServicioActivo=0\r\n"}, 30000, false, false, ""},
      {"service as a word",
       "ServicioActivo=yes\r\n",
       {"ServicioActivo=0\r\n"},
       30000,
       false,
       false,
       ""},
      {"service as a number",
       "ServicioActivo=  2.50\r\n",
       {"ServicioActivo=2.5\r\n"},
       30000,
       true,
       true,
       ""},
      {"ticket count rounds halves to even",
       "sinc_tickets=2.5\r\nid_Sucursal=3.5\r\n",
       {"sinc_tickets=2\r\n", "id_Sucursal=4\r\n"},
       30000,
       true,
       true,
       ""},
      {"lower-case back-end",
       "Sistema=plendor\r\n",
       {"sistema=plendor\r\n"},
       30000,
       true,
       true,
       ""},
      {"back-end with a leading blank",
       "Sistema= plendor\r\n",
       {"sistema= plendor\r\n"},
       100,
       false,
       false,
       std::string(Stamp) + "Este programa no es compatible con el sistema  plendor\r\n"},
      {"unknown back-end",
       "Sistema=Otro\r\n",
       {"sistema=Otro\r\n"},
       100,
       false,
       false,
       std::string(Stamp) + "Este programa no es compatible con el sistema Otro\r\n"},
      {"interval beyond 32 bits",
       "TimeSincMins=40000\r\n",
       {"TimeSincMins=40000\r\n"},
       100,
       false,
       false,
       formLoadError},
      {"number beyond a double", "TimeSincMins=1e999\r\n", {}, 100, false, false, formLoadError},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Shell s;
    s.WriteConfig("[Fenquil]\r\n" + row.lines);

    EXPECT_EQ(s.shell.Form_Load(), ServicioFenquilTarvel::LoadResult::Continue);

    const std::string after = s.Config();
    for (const std::string& line : row.written) {
      EXPECT_NE(after.find(line), std::string::npos) << line << " in\n" << after;
    }
    EXPECT_EQ(s.timer.Interval(), row.interval);
    EXPECT_EQ(s.timer.Enabled(), row.enabled);
    EXPECT_EQ(s.shell.ServiceActive(), row.serviceActive);
    EXPECT_EQ(s.LogLines(), "\r\n" + row.log);
    // Qt's timer must not count for an interval that never ticks.
    EXPECT_EQ(s.timer.IsCounting(), row.enabled && row.interval > 0);
  }
}

TEST(FormLoad, ASettingThatOverflowsEndsStartUpBeforeTheFileIsTouched) {
  Shell s;
  const std::string before = "[Fenquil]\r\nsinc_tickets=40000\r\nTimeSincMins=2 min\r\n";
  s.WriteConfig(before);

  s.shell.Form_Load();

  EXPECT_EQ(s.Config(), before);
  EXPECT_EQ(s.LogLines(), std::string("\r\n") + Stamp + "Error desconocido en Form Load\r\n");
  EXPECT_FALSE(s.timer.Enabled());
  EXPECT_EQ(s.timer.Interval(), 100);
  EXPECT_TRUE(s.shell.TicketListQuery().empty());
}

TEST(FormLoad, GarbledConfigNeverBreaksStartUp) {
  struct Row {
    const char* name;
    std::string bytes;
  };
  const Row rows[] = {
      {"binary junk", std::string(std::begin(BinaryJunk), std::end(BinaryJunk) - 1)},
      {"very long values", "[Fenquil]\r\nPwdDB=" + std::string(50000, 'p') +
                               "\r\nSistema=" + std::string(70000, 'V') + "\r\n"},
      {"missing section", "[Otro]\r\nServicioActivo=0\r\n"},
      {"only a header", "[Fenquil]"},
      {"keys without a section", "ServicioActivo=0\r\nSistema=Kimbraq\r\n"},
      {"line of equals signs", "[Fenquil]\r\n=====\r\n==\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Shell s;
    s.WriteConfig(row.bytes);

    EXPECT_EQ(s.shell.Form_Load(), ServicioFenquilTarvel::LoadResult::Continue);

    // Whatever else the file holds, the section now carries the complete set of values.
    const Text file = s.app.File("config.ini");
    EXPECT_EQ(INI::ReadIniValue(file, u"Fenquil", u"MetodoPago", u"?"), u"PUE");
    EXPECT_LE(INI::ReadIniValue(file, u"Fenquil", u"PwdDB", u"").size(), INI::MaxValueLength);
  }
}

TEST(FormLoad, ASecondCopyEndsSilentlyBeforeTouchingAnything) {
  Shell s(Shell::OtherCopy::Running);

  EXPECT_EQ(s.shell.Form_Load(), ServicioFenquilTarvel::LoadResult::EndSilently);

  EXPECT_FALSE(s.app.Exists("config.ini"));
  EXPECT_FALSE(s.app.Exists(LogFile));
  EXPECT_FALSE(s.timer.Enabled());
}

TEST(FormLoad, ALogThatCannotBeWrittenNeverEndsStartUp) {
  Shell s;
  s.app.WriteBytes("ocupado", "");
  std::vector<Text> messages;
  Log::SetMessageBox([&messages](const Text& message) { messages.push_back(message); });
  const Text blocked = s.app.File("ocupado") + u"/logs";
  Log::SetFolder(blocked);

  testing::internal::CaptureStderr();
  EXPECT_EQ(s.shell.Form_Load(), ServicioFenquilTarvel::LoadResult::Continue);
  // Standard error may go on to say why the box could not be reloaded from the log.
  EXPECT_TRUE(testing::internal::GetCapturedStderr().starts_with(
      std::string(Stamp) + "Error desconocido en Form Load\n"));
  EXPECT_NE(s.window.ActivityText().find(u"Error desconocido en Form Load"), Text::npos)
      << "the window shows the lines the log does not take";
  Log::SetMessageBox(nullptr);

  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front(), u"Error en bitacora al crear el directorio " + blocked);
  EXPECT_FALSE(s.timer.Enabled());
}

class Switch : public testing::Test {
protected:
  void SetUp() override {
    WritePicture(s.app, "start.jpg", StartColour);
    WritePicture(s.app, "start_down.jpg", StartDownColour);
    WritePicture(s.app, "stop.jpg", StopColour);
    WritePicture(s.app, "stop_down.jpg", StopDownColour);
    builtIn = s.window.cmdService().Picture().toImage();
    builtInPressed = s.window.cmdService().PressedPicture().toImage();
  }
  void Click() { s.window.cmdService().click(); }
  Text LastBoxLine() const {
    const Text box = s.window.ActivityText();
    return box.substr(box.rfind(u'\n') + 1);
  }

  Shell s;
  QImage builtIn;
  QImage builtInPressed;
};

TEST_F(Switch, StopsAndRestartsWithLogLinesTimerAndPictures) {
  s.WriteConfig("[Fenquil]\r\nServicioActivo=1\r\nTimeSincMins=2\r\n");
  s.shell.Form_Load();
  EXPECT_EQ(s.window.cmdService().Picture().toImage(), builtIn);

  Click();
  EXPECT_FALSE(s.shell.ServiceActive());
  EXPECT_FALSE(s.timer.Enabled());
  EXPECT_TRUE(Shows(s.window.cmdService().Picture(), StartColour));
  EXPECT_TRUE(Shows(s.window.cmdService().PressedPicture(), StartDownColour));
  EXPECT_EQ(LastBoxLine(), u"14/12/2026 17:05:09 Servicio Detenido");

  Click();
  EXPECT_TRUE(s.shell.ServiceActive());
  EXPECT_TRUE(s.timer.Enabled());
  EXPECT_EQ(s.timer.Interval(), 120000);
  EXPECT_TRUE(Shows(s.window.cmdService().Picture(), StopColour));
  EXPECT_TRUE(Shows(s.window.cmdService().PressedPicture(), StopDownColour));
  EXPECT_EQ(LastBoxLine(), u"14/12/2026 17:05:09 Servicio Activo");

  EXPECT_EQ(s.LogLines(),
            std::string("\r\n") + Stamp + "Servicio Detenido\r\n" + Stamp + "Servicio Activo\r\n");
  // The choice is not saved: the next start follows the file again.
  EXPECT_NE(s.Config().find("ServicioActivo=1\r\n"), std::string::npos);
}

TEST_F(Switch, ServiceOffAtStartStillShowsStopAndTheFirstClickSwitchesOn) {
  s.WriteConfig("[Fenquil]\r\nServicioActivo=0\r\n");
  s.shell.Form_Load();
  EXPECT_EQ(s.window.cmdService().Picture().toImage(), builtIn);
  EXPECT_EQ(s.window.cmdService().PressedPicture().toImage(), builtInPressed);

  Click();
  EXPECT_TRUE(s.shell.ServiceActive());
  EXPECT_TRUE(s.timer.Enabled());
  EXPECT_TRUE(Shows(s.window.cmdService().Picture(), StopColour));
  EXPECT_EQ(LastBoxLine(), u"14/12/2026 17:05:09 Servicio Activo");
}

TEST_F(Switch, AfterAnEarlyEndOfStartUpTheTimerRunsWithItsDesignInterval) {
  s.WriteConfig("[Fenquil]\r\nSistema=Otro\r\n");
  s.shell.Form_Load();
  ASSERT_FALSE(s.shell.ServiceActive());

  Click();
  EXPECT_TRUE(s.timer.Enabled());
  EXPECT_EQ(s.timer.Interval(), ServicioFenquilTarvel::DesignInterval);
  EXPECT_TRUE(s.timer.IsCounting());
}

TEST_F(Switch, AMissingOrUnreadablePictureKeepsThePreviousOne) {
  s.shell.Form_Load();
  std::filesystem::remove(s.app.Path() / "start.jpg");
  s.app.WriteBytes("start_down.jpg", "no es un JPEG");

  Click();
  EXPECT_FALSE(s.shell.ServiceActive());
  EXPECT_FALSE(s.timer.Enabled());
  EXPECT_EQ(s.window.cmdService().Picture().toImage(), builtIn);
  EXPECT_EQ(s.window.cmdService().PressedPicture().toImage(), builtInPressed);

  Click();
  EXPECT_TRUE(Shows(s.window.cmdService().Picture(), StopColour));
}

// The box is brought up to date from what was added to the day's file, yet after the load,
// each click and each cycle it shows exactly what a reading of the whole file shows.
TEST_F(Switch, TheBoxAlwaysShowsTheWholeDaysLog) {
  std::string earlier;
  for (int i = 0; i < 300; ++i) {
    earlier += std::string(Stamp) + "linea " + std::to_string(i) + " facturaci\xF3n\r\n";
  }
  s.app.WriteBytes(LogFile, earlier);
  s.shell.Form_Load();
  EXPECT_EQ(s.window.ActivityText(), Log::ReadTodayLog());

  int cycles = 0;
  s.shell.SetCycleRunner([&](const Sync::SyncCycleEnvironment& environment) {
    ++cycles;
    Log::WriteLog(u"ciclo\rcon dos filas");
    environment.reloadActivityBox();
    return Sync::SyncCycleResult{};
  });
  const auto append = [this](const std::string& bytes) {
    std::ofstream(s.app.Path() / LogFile, std::ios::binary | std::ios::app) << bytes;
  };
  struct Step {
    const char* name;
    std::function<void()> change;
  };
  const Step steps[] = {
      {"a click", [this] { Click(); }},
      {"a cycle", [this] { s.shell.Timer1_Timer(); }},
      {"a cycle after a line cut short",
       [&] {
         append("a medias\r");
         s.shell.Timer1_Timer();
       }},
      {"a click after the end of that line",
       [&] {
         append("\nresto\r\n");
         Click();
       }},
      {"a file that shrank",
       [&] {
         s.app.WriteBytes(LogFile, "corto\r\n");
         Click();
       }},
      {"a new day",
       [&] {
         Log::SetClock([] { return platform::LocalDateTime{2026, 12, 15, 0, 0, 1}; });
         s.shell.Timer1_Timer();
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    EXPECT_EQ(s.window.ActivityText(), Log::ReadTodayLog());
  }
  EXPECT_EQ(cycles, 3);
  // The cycle's line began the new day's file.
  EXPECT_EQ(s.window.ActivityText(), u"15/12/2026 00:00:01 ciclo\ncon dos filas");
}

TEST(Window, HasTheDesignedLayoutAndShowsThePressedPictureWhileHeldDown) {
  platform::QtMainWindow window;
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Tarvel - Fenquil"));
  EXPECT_EQ(window.centralWidget()->size(), QSize(464, 272 + window.statusLine().height()));
  EXPECT_EQ(window.cmdService().geometry(), QRect(8, 8, 105, 33));
  EXPECT_EQ(window.txtActividad().geometry(), QRect(8, 48, 449, 217));
  EXPECT_TRUE(window.txtActividad().isReadOnly());
  EXPECT_FALSE(window.windowIcon().isNull());
  ASSERT_FALSE(window.cmdService().Picture().isNull());
  EXPECT_FALSE(window.cmdService().PressedPicture().isNull());
  EXPECT_NE(window.cmdService().Picture().toImage(),
            window.cmdService().PressedPicture().toImage());

  window.cmdService().setDown(true);
  EXPECT_EQ(window.cmdService().ShownPicture().toImage(),
            window.cmdService().PressedPicture().toImage());
  window.cmdService().setDown(false);
  EXPECT_EQ(window.cmdService().ShownPicture().toImage(), window.cmdService().Picture().toImage());
}

TEST(Window, ActivityBoxShowsOneLinePerRowAndScrollsToTheEnd) {
  platform::QtMainWindow window;
  window.Show();
  Text text;
  for (int i = 0; i < 200; ++i) {
    text += u"14/12/2026 17:05:09 linea " + FromAscii(std::to_string(i)) + u"\n";
  }
  text += u"14/12/2026 17:05:09 ultima";
  window.SetActivityText(text);
  QApplication::processEvents();

  EXPECT_EQ(window.ActivityText(), text);
  EXPECT_EQ(window.txtActividad().blockCount(), 201);
  const QScrollBar* bar = window.txtActividad().verticalScrollBar();
  EXPECT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());
}

TEST(Window, ActivityBoxAppendsWithoutSeparatorAndScrollsToTheEnd) {
  platform::QtMainWindow window;
  window.Show();
  Text first;
  for (int i = 0; i < 200; ++i) {
    first += u"14/12/2026 17:05:09 linea " + FromAscii(std::to_string(i)) + u"\n";
  }
  window.SetActivityText(first + u"14/12/2026 17:05:09 pen");
  window.AppendActivityText(u"ultima\n14/12/2026 17:05:10 otra");
  window.AppendActivityText(u"");
  QApplication::processEvents();

  EXPECT_EQ(window.ActivityText(),
            first + u"14/12/2026 17:05:09 penultima\n14/12/2026 17:05:10 otra");
  EXPECT_EQ(window.txtActividad().document()->availableUndoSteps(), 0)
      << "an undo history of every addition would grow all day";
  const QScrollBar* bar = window.txtActividad().verticalScrollBar();
  EXPECT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());
}

TEST(Timer, StartsDisabledAtOneHundredMillisecondsAndNeverCountsWithoutAnInterval) {
  platform::QtTimer timer;
  EXPECT_FALSE(timer.Enabled());
  EXPECT_EQ(timer.Interval(), 100);

  timer.SetEnabled(true);
  EXPECT_TRUE(timer.IsCounting());
  timer.SetInterval(0);
  EXPECT_TRUE(timer.Enabled());
  EXPECT_FALSE(timer.IsCounting());
  timer.SetInterval(-5);
  EXPECT_FALSE(timer.IsCounting());
  timer.SetInterval(20);
  EXPECT_TRUE(timer.IsCounting());
  timer.SetEnabled(false);
  EXPECT_FALSE(timer.IsCounting());
}

TEST(Timer, TicksThroughTheEventQueue) {
  platform::QtTimer timer;
  platform::QtEventPump pump;
  int ticks = 0;
  timer.SetTickHandler([&ticks] { ++ticks; });
  timer.SetInterval(10);
  timer.SetEnabled(true);

  const auto deadline = platform::EventPump::Clock::now() + std::chrono::seconds(10);
  while (ticks < 2 && platform::EventPump::Clock::now() < deadline) {
    pump.ProcessEventsUntil(deadline);
  }
  EXPECT_GE(ticks, 2);
}

// The handler still reads its own captures after replacing itself; without the timer's copy
// they would be gone (the sanitizer build sees it).
TEST(Timer, RunsAHandlerThatReplacesItselfToItsEnd) {
  platform::QtTimer timer;
  platform::QtEventPump pump;
  std::u16string trail;
  auto name = std::make_shared<std::u16string>(u"first;");
  timer.SetTickHandler([&, name] {
    timer.SetTickHandler([&] {
      trail += u"second;";
      timer.SetEnabled(false);
    });
    trail += *name;
  });
  name.reset();
  timer.SetInterval(10);
  timer.SetEnabled(true);

  const auto deadline = platform::EventPump::Clock::now() + std::chrono::seconds(10);
  while (timer.Enabled() && platform::EventPump::Clock::now() < deadline) {
    pump.ProcessEventsUntil(deadline);
  }
  EXPECT_EQ(trail, u"first;second;");
}

TEST(Tick, ATickArrivingDuringACycleIsSkippedAndAnErrorIsLoggedOnce) {
  Shell s;
  s.shell.Form_Load();
  int cycles = 0;
  s.shell.SetCycleRunner([&](const Sync::SyncCycleEnvironment& environment) {
    ++cycles;
    EXPECT_TRUE(environment.serviceActive);
    EXPECT_EQ(environment.ticketListQuery, s.shell.TicketListQuery());
    EXPECT_EQ(environment.settings.URLFenquil, u"http://facturacion.fenquil.mx/sinc_ticket.php");
    // A tick handled inside the cycle's network wait.
    s.shell.Timer1_Timer();
    Log::WriteLog(u"ciclo");
    environment.reloadActivityBox();
    throw std::runtime_error("a fault inside the cycle");
    return Sync::SyncCycleResult{};
  });

  s.shell.Timer1_Timer();
  EXPECT_EQ(cycles, 1);
  // The lines of a cycle that failed are in the box at once, not after a later success.
  EXPECT_EQ(s.window.ActivityText(), Log::ReadTodayLog());
  EXPECT_EQ(s.LogLines(), std::string("\r\n") + Stamp + "ciclo\r\n" + Stamp +
                              "Error desconocido en Timer\r\n" + Stamp +
                              "Error(0) en ServicioFenquilTarvel:a fault inside the cycle\r\n");

  // The error ended the cycle, and with it the guard: the next tick runs again.
  s.shell.Timer1_Timer();
  EXPECT_EQ(cycles, 2);
}

TEST(Tick, AnErrorThatEndsTheCycleIsNamedOnTheLineAfterTheFixedOne) {
  struct Row {
    const char* name;
    std::function<void()> fault;
    std::string detail; // empty: the fixed line alone
  };
  const Row rows[] = {
      {"run-time error",
       [] { throw RuntimeError(ErrorNumber::InvalidUseOfNull, u"mesero", u"Invalid use of Null"); },
       "Error(94) en mesero:Invalid use of Null"},
      {"standard error raised by the program", [] { RaiseError(ErrorNumber::ObjectRequired); },
       "Error(424) en ServicioFenquilTarvel:Object required"},
      {"out of memory", [] { throw std::bad_alloc(); },
       "Error(7) en ServicioFenquilTarvel:Out of memory"},
      {"anything else", [] { throw 42; }, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Shell s;
    s.shell.Form_Load();
    s.shell.SetCycleRunner([&](const Sync::SyncCycleEnvironment&) {
      row.fault();
      return Sync::SyncCycleResult{};
    });
    s.shell.Timer1_Timer();
    std::string expected = std::string("\r\n") + Stamp + "Error desconocido en Timer\r\n";
    if (!row.detail.empty()) {
      expected += Stamp + row.detail + "\r\n";
    }
    EXPECT_EQ(s.LogLines(), expected);
  }
}

// What the entry points write when an error would end the program: the place's fixed line,
// then what failed, both in the log and handed back for the message box.
TEST(UnknownError, AnErrorThatWouldEndTheProgramLeavesItsTwoLinesInTheLog) {
  TempAppFolder app;
  Log::SetFolder(app.Folder());
  Log::SetClock([] { return Today; });
  std::vector<Text> lines;
  try {
    throw RuntimeError(1400, u"CreateWindowExW", u"Invalid window handle.");
  } catch (...) {
    lines = UnknownError::Log(u"Form Load");
  }
  Log::SetClock(nullptr);
  Log::SetFolder(u"");

  EXPECT_EQ(lines, (std::vector<Text>{u"Error desconocido en Form Load",
                                      u"Error(1400) en CreateWindowExW:Invalid window handle."}));
  EXPECT_EQ(app.ReadBytes(LogFile),
            std::string(Stamp) + "Error desconocido en Form Load\r\n" + Stamp +
                "Error(1400) en CreateWindowExW:Invalid window handle.\r\n");
}

TEST(Menu, SyncNowRunsACycleOnlyWhenTheServiceIsOnAndNoCycleRuns) {
  Shell s;
  s.WriteConfig("[Fenquil]\r\nTimeSincMins=5\r\n");
  s.shell.Form_Load();
  int cycles = 0;
  s.shell.SetCycleRunner([&](const Sync::SyncCycleEnvironment&) {
    ++cycles;
    // Chosen again from the menu while this cycle waits: nothing more happens.
    s.shell.mnuSincronizarAhora_Click();
    return Sync::SyncCycleResult{};
  });

  s.shell.mnuSincronizarAhora_Click();
  EXPECT_EQ(cycles, 1);
  s.shell.cmdService_Click();
  s.shell.mnuSincronizarAhora_Click();
  EXPECT_EQ(cycles, 1) << "the service is switched off";
  EXPECT_EQ(s.shell.StatusLineText(), u"Servicio detenido   ");
}

} // namespace

int main(int argc, char** argv) {
  // CTest lists the tests without the offscreen platform it runs them with; the window
  // needs a platform either way, and never a real display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication application(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
