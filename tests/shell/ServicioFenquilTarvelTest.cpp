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
#include "shell/StatusLine.h"
#include "shell/UnknownError.h"
#include "support/TempAppFolder.h"
#include "sync/QuerySets.h"

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QMessageBox>
#include <QScrollBar>
#include <QTextDocument>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <vector>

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
    shell.ActivityLog().SetClock([] { return Today; });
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

// The log line of a value of config.ini that failed its check, in the log's code page.
std::string Rejected(const char* keyValueReasonAndDefault) {
  return std::string(Stamp) +
         "Valor no v\xE1lido en config.ini: " + ToAnsi(FromUtf8(keyValueReasonAndDefault)) + "\r\n";
}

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
  EXPECT_EQ(s.shell.TicketList(), Sync::TicketListFor(Sync::Backend::Vortela, 5));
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
       {"TimeSincMins=0.5\r\n"},
       30000,
       true,
       true,
       Rejected("TimeSincMins=pronto (debe ser un número de minutos mayor que cero); se usa 0.5")},
      {"negative minutes",
       "TimeSincMins=-1\r\n",
       {"TimeSincMins=0.5\r\n"},
       30000,
       true,
       true,
       Rejected("TimeSincMins=-1 (debe ser un número de minutos mayor que cero); se usa 0.5")},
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
       "sinc_tickets=2.5\r\nid_Sucursal=4\r\n",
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
       {"TimeSincMins=0.5\r\n"},
       30000,
       true,
       true,
       Rejected("TimeSincMins=40000 (debe ser de 35000 minutos o menos); se usa 0.5")},
      {"number beyond a double",
       "TimeSincMins=1e999\r\n",
       {"TimeSincMins=0.5\r\n"},
       30000,
       true,
       true,
       Rejected("TimeSincMins=1e999 (debe ser un número de minutos mayor que cero); se usa 0.5")},
      {"branch number with decimals",
       "id_Sucursal=3.5\r\n",
       {"id_Sucursal=1\r\n"},
       30000,
       true,
       true,
       Rejected("id_Sucursal=3.5 (debe ser un número entero de 0 a 32767); se usa 1")},
      {"switch beyond a double",
       "ServicioActivo=1e999\r\n",
       {"ServicioActivo=1\r\n"},
       30000,
       true,
       true,
       Rejected("ServicioActivo=1e999 (debe ser un número); se usa 1")},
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

// Values that would reach SQL as "top -1" or end the load are each logged once, naming the
// key, and start-up goes on with the defaults in their place.
TEST(FormLoad, ValuesThatFailTheirChecksAreLoggedAndTheirDefaultsUsed) {
  Shell s;
  s.WriteConfig("[Fenquil]\r\nsistema=Kimbraq\r\nsinc_tickets=-1\r\nURLFenquil=servidor/"
                "sinc_ticket.php\r\nid_Sucursal=40000\r\nredondeo=1e9\r\n");

  s.shell.Form_Load();

  EXPECT_EQ(
      s.LogLines(),
      "\r\n" +
          Rejected(
              "URLFenquil=servidor/sinc_ticket.php (debe empezar con http:// o https://); se usa "
              "http://facturacion.fenquil.mx/sinc_ticket.php") +
          Rejected("sinc_tickets=-1 (debe ser un número entero de 1 a 1000); se usa 5") +
          Rejected("id_Sucursal=40000 (debe ser un número entero de 0 a 32767); se usa 1") +
          Rejected("redondeo=1e9 (debe ser un número de -32768 a 32767); se usa 6"));
  EXPECT_EQ(s.shell.CurrentSettings().sinc_tickets, 5);
  EXPECT_NE(s.shell.TicketList().query.find(u"top 5"), Text::npos) << "never top -1";
  EXPECT_TRUE(s.timer.Enabled());
  const std::string after = s.Config();
  EXPECT_NE(after.find("sinc_tickets=5\r\n"), std::string::npos) << after;
  EXPECT_NE(after.find("URLFenquil=http://facturacion.fenquil.mx/sinc_ticket.php\r\n"),
            std::string::npos)
      << after;
}

TEST(FormLoad, AConfigThatCannotBeReadIsLoggedWithItsReason) {
  Shell s;
  std::filesystem::create_directory(s.app.Path() / "config.ini");

  EXPECT_EQ(s.shell.Form_Load(), ServicioFenquilTarvel::LoadResult::Continue);

  EXPECT_EQ(s.LogLines(), std::string("\r\n") + Stamp +
                              "No fue posible leer config.ini (es una carpeta); se usan los "
                              "valores por omisi\xF3n\r\n");
  EXPECT_TRUE(s.timer.Enabled());
  EXPECT_EQ(s.timer.Interval(), 30000);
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

// Waits, at most a few seconds, for the box the log posted, runs what happens while it is
// open, then closes it; the text it showed, or nothing when no box opened.
std::optional<Text> WhileTheBoxIsOpen(const std::function<void()>& meanwhile) {
  std::optional<Text> shown;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || shown) {
      return;
    }
    shown = box->text().toStdU16String();
    meanwhile();
    box->done(QMessageBox::Ok);
  });
  watcher.start(20);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!shown && std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  return shown;
}

// A log that can be neither written nor read is said in the box and the status line, and
// invoicing goes on: the timer is armed as always.
TEST(FormLoad, ALogThatCannotBeWrittenOrReadNeverStopsStartUp) {
  struct Row {
    const char* name;
    std::function<void(Shell&)> block;
  };
  const Row rows[] = {
      {"today's log is a folder",
       [](Shell& s) { std::filesystem::create_directory(s.app.Path() / LogFile); }},
      {"the log folder cannot be created",
       [](Shell& s) {
         s.app.WriteBytes("ocupado", "");
         s.shell.ActivityLog().SetFolder(s.app.File("ocupado") + u"/logs");
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Shell s;
    row.block(s);

    testing::internal::CaptureStderr();
    EXPECT_EQ(s.shell.Form_Load(), ServicioFenquilTarvel::LoadResult::Continue);
    const std::string errors = testing::internal::GetCapturedStderr();
    WhileTheBoxIsOpen([] {});

    EXPECT_EQ(errors.find("Error desconocido"), std::string::npos) << errors;
    EXPECT_NE(s.window.ActivityText().find(u"No fue posible leer la bitacora: "), Text::npos);
    EXPECT_NE(s.shell.StatusLineText().find(u"No fue posible"), Text::npos);
    EXPECT_TRUE(s.timer.Enabled());
    EXPECT_EQ(s.Config(), DefaultConfig());
  }
}

// The "cannot create the log folder" box runs an event loop of its own. It opens at the top
// of the window's loop, never inside a line's work, so a tick during the box writes its lines
// instead of waiting for the log for good.
TEST(FormLoad, ATickWhileTheLogFolderBoxIsOpenWritesItsLines) {
  Shell s;
  s.app.WriteBytes("ocupado", "");
  const Text blocked = s.app.File("ocupado") + u"/logs";
  s.shell.ActivityLog().SetFolder(blocked);
  int cycles = 0;
  s.shell.SetCycleRunner([&](Sync::SyncCycleEnvironment) -> Task<Sync::SyncCycleResult> {
    ++cycles;
    Log::WriteLog(u"Se inicia sincronizaci\u00F3n de 1 tickets");
    co_return Sync::SyncCycleResult{};
  });
  testing::internal::CaptureStderr();
  s.shell.Form_Load();
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the box waits for the top level";

  const auto shown = WhileTheBoxIsOpen([&] { s.shell.Timer1_Timer(); });
  testing::internal::GetCapturedStderr();

  ASSERT_TRUE(shown);
  EXPECT_EQ(*shown, u"Error en bitacora al crear el directorio " + blocked);
  EXPECT_EQ(cycles, 1);
  EXPECT_NE(s.window.ActivityText().find(u"Se inicia sincronizaci\u00F3n de 1 tickets"),
            Text::npos);
  // The lines were kept: once the folder can be made, they reach the file in order.
  s.shell.ActivityLog().SetFolder(s.app.Folder());
  Log::WriteLog(u"de vuelta");
  const std::string file = s.LogLines();
  EXPECT_LT(file.find("No fue posible leer la bitacora"), file.find("Se inicia sincronizaci"));
  EXPECT_LT(file.find("Se inicia sincronizaci"), file.find("Bitacora no disponible del"));
  EXPECT_TRUE(file.ends_with(std::string(Stamp) + "de vuelta\r\n"));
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
  s.shell.SetCycleRunner(
      [&](Sync::SyncCycleEnvironment environment) -> Task<Sync::SyncCycleResult> {
        ++cycles;
        Log::WriteLog(u"ciclo\rcon dos filas");
        environment.reloadActivityBox();
        co_return Sync::SyncCycleResult{};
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
         s.shell.ActivityLog().SetClock(
             [] { return platform::LocalDateTime{2026, 12, 15, 0, 0, 1}; });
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
  s.shell.SetCycleRunner(
      [&](Sync::SyncCycleEnvironment environment) -> Task<Sync::SyncCycleResult> {
        ++cycles;
        EXPECT_TRUE(environment.serviceActive);
        EXPECT_EQ(environment.ticketList, s.shell.TicketList());
        EXPECT_EQ(environment.settings.URLFenquil,
                  u"http://facturacion.fenquil.mx/sinc_ticket.php");
        // A tick handled inside the cycle's network wait.
        s.shell.Timer1_Timer();
        Log::WriteLog(u"ciclo");
        environment.reloadActivityBox();
        throw std::runtime_error("a fault inside the cycle");
        co_return Sync::SyncCycleResult{};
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

// Today's log turning into something that cannot be read or written in the middle of a run
// costs no cycle its result: the count reaches the status line, a full batch that marked
// something still brings the next cycle at once, and the lines reach the file once it can
// take them again.
TEST(Tick, ALogThatFailsMidRunKeepsTheCyclesResultAndCatchUp) {
  Shell s;
  s.shell.Form_Load();
  const std::filesystem::path today = s.app.Path() / LogFile;
  int cycles = 0;
  s.shell.SetCycleRunner(
      [&](Sync::SyncCycleEnvironment environment) -> Task<Sync::SyncCycleResult> {
        ++cycles;
        if (cycles == 1) {
          std::filesystem::remove(today);
          std::filesystem::create_directory(today);
        }
        Log::WriteLog(u"Se manda exitosamente el ticket folio:" +
                      FromAscii(std::to_string(cycles)) + u", codigo:A");
        environment.reloadActivityBox();
        Sync::SyncCycleResult result;
        // The first cycle sent a full batch of 10 (Vortela's) and marked them; the second, one.
        result.listed = cycles == 1 ? 10 : 1;
        for (int ticket = 0; ticket < result.listed; ++ticket) {
          result.postedKeys.push_back(FromAscii(std::to_string(cycles * 100 + ticket)));
        }
        result.resultsRead = true;
        result.marked = result.listed;
        result.pendingCount = Sync::SyncCycleResult::Count::Taken;
        result.pending = cycles == 1 ? 1 : 0;
        co_return result;
      });

  testing::internal::CaptureStderr();
  s.shell.Timer1_Timer();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (cycles < 2 && std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  const std::string errors = testing::internal::GetCapturedStderr();

  EXPECT_EQ(cycles, 2) << "the full batch brought the next cycle at once";
  EXPECT_EQ(errors.find("Error desconocido"), std::string::npos) << errors;
  EXPECT_NE(s.shell.StatusLineText().find(u"Pendientes: 0"), Text::npos)
      << ToUtf8(s.shell.StatusLineText());
  EXPECT_NE(s.shell.StatusLineText().find(u"No fue posible"), Text::npos);
  EXPECT_NE(s.window.ActivityText().find(u"folio:2"), Text::npos);

  std::filesystem::remove(today);
  Log::WriteLog(u"de vuelta");
  const std::string file = s.LogLines();
  EXPECT_LT(file.find("folio:1"), file.find("folio:2"));
  EXPECT_LT(file.find("folio:2"), file.find("Bitacora no disponible del"));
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
    s.shell.SetCycleRunner([&](Sync::SyncCycleEnvironment) -> Task<Sync::SyncCycleResult> {
      row.fault();
      co_return Sync::SyncCycleResult{};
    });
    s.shell.Timer1_Timer();
    std::string expected = std::string("\r\n") + Stamp + "Error desconocido en Timer\r\n";
    if (!row.detail.empty()) {
      expected += Stamp + row.detail + "\r\n";
    }
    EXPECT_EQ(s.LogLines(), expected);
  }
}

bool IsRed(platform::QtMainWindow& window) {
  return window.statusLine().palette().color(QPalette::WindowText) == QColor(Qt::red);
}

// A cycle held up by a call that does not return must show: every tick refreshes the status
// line, which names the cycle's step after two minutes and turns red after ten.
TEST(Tick, ATickDuringALongCycleShowsItsStepAndSinceWhen) {
  Shell s;
  s.shell.Form_Load();
  StatusLine::Clock::time_point now{};
  s.shell.SetSteadyClock([&] { return now; });
  struct Row {
    std::chrono::minutes after;
    const char16_t* shown; // what the status line begins with
    platform::MainWindow::StatusLook look;
  };
  const Row rows[] = {
      {std::chrono::minutes(1), u"", platform::MainWindow::StatusLook::Normal},
      {std::chrono::minutes(2), u"Ciclo en curso desde 17:05:09 (marcando tickets)",
       platform::MainWindow::StatusLook::Normal},
      {std::chrono::minutes(10), u"Ciclo en curso desde 17:05:09 (marcando tickets)",
       platform::MainWindow::StatusLook::Alarm},
  };
  s.shell.SetCycleRunner(
      [&](Sync::SyncCycleEnvironment environment) -> Task<Sync::SyncCycleResult> {
        environment.enterStep(Sync::CycleStep::Marking);
        const StatusLine::Clock::time_point started = now;
        for (const Row& row : rows) {
          SCOPED_TRACE(row.after.count());
          now = started + row.after;
          s.shell.Timer1_Timer(); // handled inside the cycle's wait
          const Text shown = s.window.statusLine().text().toStdU16String();
          EXPECT_TRUE(shown.starts_with(row.shown)) << ToUtf8(shown);
          EXPECT_EQ(IsRed(s.window), row.look == platform::MainWindow::StatusLook::Alarm);
        }
        co_return Sync::SyncCycleResult{};
      });
  s.shell.Timer1_Timer();
  EXPECT_EQ(s.window.statusLine().text().indexOf("Ciclo en curso"), -1)
      << "the line forgets a cycle that ended";
  EXPECT_FALSE(IsRed(s.window));
}

// After a full batch the next cycle starts at once, but only while catching up gets
// somewhere: a batch of keys this run already posted, with a count that did not fall, waits
// for the tick however many of its marks changed a row.
TEST(Tick, AFullBatchStartsTheNextCycleAtOnceOnlyWhileItMakesProgress) {
  struct Cycle {
    int32_t listed;
    std::vector<Text> posted;
    std::optional<int32_t> pending; // none: not counted
  };
  const std::vector<Text> same = {u"A", u"B", u"C", u"D", u"E", u"F", u"G", u"H", u"I", u"J"};
  const auto batch = [](char16_t letter) {
    std::vector<Text> keys;
    for (char16_t digit = u'0'; digit <= u'9'; ++digit) {
      keys.push_back(Text{letter, digit});
    }
    return keys;
  };
  struct Row {
    const char* name;
    std::vector<Cycle> script; // what each cycle returns; the last one repeats
    int cycles;                // run after one tick
  };
  const Row rows[] = {
      {"new keys in every batch go on until a short one",
       {{10, batch(u'A'), {}}, {10, batch(u'B'), {}}, {3, {u"C0"}, {}}},
       3},
      {"the same keys again wait for the tick", {{10, same, {}}}, 2},
      {"the same keys go on while the count falls",
       {{10, same, 30}, {10, same, 20}, {10, same, 10}, {10, same, 10}},
       4},
      {"a count that rises does not count as progress", {{10, same, 10}, {10, same, 12}}, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Shell s;
    s.WriteConfig("[Fenquil]\r\nTimeSincMins=5\r\nsistema=Vortela\r\n");
    s.shell.Form_Load();
    size_t cycles = 0;
    s.shell.SetCycleRunner([&](Sync::SyncCycleEnvironment) -> Task<Sync::SyncCycleResult> {
      const Cycle& cycle = row.script[std::min(cycles++, row.script.size() - 1)];
      Sync::SyncCycleResult result;
      result.listed = cycle.listed;
      result.resultsRead = true;
      result.postedKeys = cycle.posted;
      result.markedKeys.insert(cycle.posted.begin(), cycle.posted.end());
      result.marked = static_cast<int32_t>(result.markedKeys.size());
      if (cycle.pending) {
        result.pendingCount = Sync::SyncCycleResult::Count::Taken;
        result.pending = *cycle.pending;
      }
      co_return result;
    });

    s.shell.Timer1_Timer();
    const auto deadline = platform::EventPump::Clock::now() + std::chrono::milliseconds(300);
    while (platform::EventPump::Clock::now() < deadline) {
      s.pump.ProcessEventsUntil(deadline);
    }
    EXPECT_EQ(cycles, static_cast<size_t>(row.cycles));
  }
}

// What the entry points write when an error would end the program: the place's fixed line,
// then what failed, both in the log and handed back for the message box.
TEST(UnknownError, AnErrorThatWouldEndTheProgramLeavesItsTwoLinesInTheLog) {
  TempAppFolder app;
  Log::Logger log(app.Folder());
  const Log::ProgramLogScope programLog(log);
  log.SetClock([] { return Today; });
  std::vector<Text> lines;
  try {
    throw RuntimeError(1400, u"CreateWindowExW", u"Invalid window handle.");
  } catch (...) {
    lines = UnknownError::Log(u"Form Load");
  }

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
  s.shell.SetCycleRunner([&](Sync::SyncCycleEnvironment) -> Task<Sync::SyncCycleResult> {
    ++cycles;
    // Chosen again from the menu while this cycle waits: nothing more happens.
    s.shell.mnuSincronizarAhora_Click();
    co_return Sync::SyncCycleResult{};
  });

  s.shell.mnuSincronizarAhora_Click();
  EXPECT_EQ(cycles, 1);
  s.shell.cmdService_Click();
  s.shell.mnuSincronizarAhora_Click();
  EXPECT_EQ(cycles, 1) << "the service is switched off";
  EXPECT_EQ(s.shell.StatusLineText(), u"Servicio detenido   Pendientes: sin contar aún");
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
