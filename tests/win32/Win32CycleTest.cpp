// One cycle of the Windows program's logic end to end under Wine: the Win32 window, timer,
// socket and pump, a SQLite POS database reached through Wine's odbc32 and the host's
// unixODBC under the driver name "SQL Server", and the service double on 127.0.0.1 (also
// behind a TLS front of tests/win32/tls-fronts, for https). Only the SQL texts are SQLite's,
// as in the Linux suite.

#include "base/Ansi.h"
#include "platform/win32/Win32EventPump.h"
#include "platform/win32/Win32MainWindow.h"
#include "platform/win32/Win32Socket.h"
#include "platform/win32/Win32Timer.h"
#include "shell/ServicioFenquilTarvel.h"
#include "support/FormDecoding.h"
#include "support/LogLines.h"
#include "support/OdbcTestEnvironment.h"
#include "support/PosDatabase.h"
#include "support/ServiceDouble.h"
#include "support/TempAppFolder.h"
#include "support/TestSystem.h"
#include "win32/TlsFronts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using support::Reply;

class Win32Cycle : public testing::Test {
protected:
  static void SetUpTestSuite() {
    OdbcTestEnvironment::UseSqlServerDriver(OdbcTestEnvironment::Driver::SQLite);
  }

  Win32Cycle() : pos(support::DriverPath(app.Path() / "pos.db")) {}
  ~Win32Cycle() override { shell.reset(); }

  // Starts the window on a config.ini with the given keys; the real timer runs the cycles.
  void Start(const std::map<std::string, std::string>& changes) {
    std::map<std::string, std::string> keys = {{"ServicioActivo", "1"},
                                               {"TimeSincMins", "0.01"},
                                               {"ServerDB", "(local)"},
                                               {"NameDB", pos.Path()},
                                               {"URLFenquil", service.Url()}};
    for (const auto& [key, value] : changes) {
      keys[key] = value;
    }
    app.WriteConfig(keys);
    shell = std::make_unique<ServicioFenquilTarvel>(window, timer, winsock, pump, app.Folder(),
                                                    [] { return 1; });
    log.Redirect(shell->ActivityLog());
    ASSERT_EQ(shell->Form_Load(), ServicioFenquilTarvel::LoadResult::Continue);
    shell->SetCycleRunner([](Sync::SyncCycleEnvironment environment) {
      return PosDatabase::RunCycle(environment, PosDatabase::MarkStatement(), 5s, 5s);
    });
    window.Show();
  }

  // Processes the window's events, as its message loop would, until done or the limit.
  void RunUntil(std::chrono::milliseconds limit, const std::function<bool()>& done) {
    const auto deadline = platform::EventPump::Clock::now() + limit;
    while (!done() && platform::EventPump::Clock::now() < deadline) {
      pump.ProcessEventsUntil(std::min(deadline, platform::EventPump::Clock::now() + 100ms));
    }
  }

  std::vector<std::string> Logged() const {
    std::vector<std::string> messages;
    for (const Text& message : log.Messages()) {
      if (!message.empty()) {
        messages.push_back(ToAnsi(message));
      }
    }
    return messages;
  }

  size_t CountLogged(const std::string& prefix) const {
    const auto messages = Logged();
    return static_cast<size_t>(
        std::count_if(messages.begin(), messages.end(),
                      [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }));
  }

  TempAppFolder app;
  LogLines log;
  PosDatabase pos;
  support::ServiceDouble service;
  platform::win32::Win32MainWindow window;
  platform::win32::Win32Timer timer;
  platform::win32::Win32Socket winsock;
  platform::win32::Win32EventPump pump;
  std::unique_ptr<ServicioFenquilTarvel> shell;
};

TEST_F(Win32Cycle, TimerTickPostsThePendingTicketsAndMarksTheAcceptedOnes) {
  // Built whole rather than assigned: an optimised GCC 12 flags a short literal assigned
  // to a string member.
  pos.AddTicket({.folio = "1", .code = "A"});
  pos.AddTicket({.folio = "2", .code = "B"});
  pos.AddItem({.code = "A"});
  service.Script({Reply::Answer(R"([{"exito":1,"folio":"1","codigo":"A","mensaje":""},)"
                                R"({"exito":0,"folio":"2","codigo":"B","mensaje":"no"}])")});
  Start({});

  RunUntil(20s, [&] { return service.Connections() >= 2; });
  ASSERT_GE(service.Connections(), 2u) << "the timer ticks again after the first cycle";
  EXPECT_TRUE(pos.IsMarked("A"));
  EXPECT_FALSE(pos.IsMarked("B"));
  EXPECT_EQ(pos.MarkedCount(), 1);

  const std::vector<std::string> requests = service.Requests();
  EXPECT_EQ(requests[0].rfind("POST /sinc_ticket.php HTTP/1.0\r\nHost: 127.0.0.1\r\n", 0), 0u);
  // The documents as the service's form decoder reads them.
  const std::string first = DecodedDataField(requests[0]);
  const std::string second = DecodedDataField(requests[1]);
  EXPECT_NE(first.find("\"codigo\":\"A\""), std::string::npos);
  EXPECT_NE(first.find("\"codigo\":\"B\""), std::string::npos);
  // Neither goes out with the next cycle: the accepted one is marked, and the refused one
  // waits aside for a minute.
  EXPECT_EQ(second.find("\"codigo\":\"A\""), std::string::npos);
  EXPECT_EQ(second.find("\"codigo\":\"B\""), std::string::npos);

  EXPECT_GE(CountLogged("Se inicia sincronizaci\xF3n de 2 tickets"), 1u);
  EXPECT_EQ(CountLogged("Se manda exitosamente el ticket folio:"), 1u);
  EXPECT_EQ(CountLogged("Error desconocido"), 0u);
  EXPECT_NE(window.ActivityText().find(u"Se inicia sincronización de 2 tickets"), Text::npos);
}

TEST_F(Win32Cycle, DatabaseThatCannotBeOpenedIsLoggedOnEveryTickWithoutThePassword) {
  // A path the driver cannot create, in its own terms.
  Start({{"NameDB", "/no/such/folder/pos.db"}, {"PwdDB", "Secreta9"}});
  // Every failed opening logs at least one diagnostic line of the driver.
  RunUntil(20s, [&] { return Logged().size() >= 2; });
  const std::vector<std::string> logged = Logged();
  ASSERT_GE(logged.size(), 2u);
  for (const std::string& line : logged) {
    EXPECT_EQ(line.find("Secreta9"), std::string::npos) << line;
    EXPECT_EQ(line.rfind("Error desconocido", 0), std::string::npos) << line;
  }
  EXPECT_EQ(service.Connections(), 0u) << "nothing is posted without the database";
}

// The database's calls run beside the window: a click made while another program holds the
// tables locked, and the cycle waits for them, is handled at once, not when the lock goes.
TEST_F(Win32Cycle, TheWindowAnswersAClickWhileALockedDatabaseHoldsTheCycle) {
  pos.AddTicket({.folio = "1", .code = "A"});
  service.SetDefault(Reply::Answer(R"([{"exito":1,"folio":"1","codigo":"A","mensaje":""}])"));
  Start({{"TimeSincMins", "0"}});

  PosDatabase::ExclusiveLock lock(pos);
  bool insideCycle = false;
  int helperTicks = 0;
  bool switchedWhileLocked = false;
  // A second timer of the same window's thread: its first tick posts a click on the real
  // button, its second looks at what the click did and lets the database go.
  platform::win32::Win32Timer helper;
  helper.SetInterval(300);
  helper.SetTickHandler([&] {
    if (++helperTicks == 1) {
      PostMessageW(window.cmdService(), BM_CLICK, 0, 0);
      return;
    }
    helper.SetEnabled(false);
    const std::vector<std::string> logged = Logged();
    switchedWhileLocked = insideCycle && lock.Held() && service.Requests().empty() &&
                          !shell->ServiceActive() && !timer.Enabled() && !logged.empty() &&
                          logged.back() == "Servicio Detenido";
    lock.Release();
  });
  helper.SetEnabled(true);
  insideCycle = true;
  shell->Timer1_Timer();
  RunUntil(60s, [this] { return !shell->CycleRunning(); });
  insideCycle = false;

  ASSERT_GE(helperTicks, 2) << "the cycle ended before the click";
  EXPECT_TRUE(switchedWhileLocked);
  // The cycle under way runs to its end once the database lets it.
  EXPECT_TRUE(pos.IsMarked("A"));
  EXPECT_EQ(service.Requests().size(), 1u);
}

// The same cycle over https, the service double behind a TLS front whose test authority is
// trusted through CertificadoRaiz: the accepted ticket is marked and every text arrives
// intact, both ways.
TEST_F(Win32Cycle, OverHttpsMarksTheAcceptedTicketsWithEveryTextIntact) {
  const std::optional<support::TlsFronts> fronts = support::TlsFronts::Find();
  if (!fronts) {
    GTEST_SKIP() << "no TLS fronts: run through CTest, which starts tests/win32/tls-fronts";
  }
  fronts->PutInFrontOf(service);
  pos.AddTicket({.folio = "1", .code = "A"});
  pos.AddTicket({.folio = "2", .code = "B"});
  pos.AddItem({.code = "A"});
  service.Script({Reply::Answer(R"([{"exito":1,"folio":"1","codigo":"A","mensaje":""},)"
                                "{\"exito\":0,\"folio\":\"2\",\"codigo\":\"B\","
                                "\"mensaje\":\"rechazado en demostraci\xF3n\"}]")});
  Start({{"URLFenquil", fronts->Url("good")}, {"CertificadoRaiz", ToAnsi(fronts->File("ca.pem"))}});

  // The lines of the marks are written on the window's thread once the marks are done.
  RunUntil(20s, [&] { return CountLogged("Se manda exitosamente el ticket folio:1") > 0; });
  RunUntil(20s, [&] { return !shell->CycleRunning(); });
  EXPECT_TRUE(pos.IsMarked("A"));
  EXPECT_FALSE(pos.IsMarked("B"));
  EXPECT_EQ(CountLogged("Se manda exitosamente el ticket folio:1, codigo:A"), 1u);
  EXPECT_EQ(CountLogged("No fue posible sincronizar el ticket con el sistema de Facturaci\xF3n, "
                        "por favor comuniquese con el proveedor. Error(201):rechazado en "
                        "demostraci\xF3n folio:2 codigo:B"),
            1u);
  const std::vector<std::string> requests = service.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].rfind("POST /sinc_ticket.php HTTP/1.0\r\nHost: localhost\r\n", 0), 0u);
  const std::string document = DecodedDataField(requests[0]);
  EXPECT_NE(document.find("\"codigo\":\"A\""), std::string::npos) << document;
  EXPECT_NE(document.find("\"codigo\":\"B\""), std::string::npos) << document;
}

// A refused certificate is logged with its reason on every tick, and nothing is sent or
// marked.
TEST_F(Win32Cycle, OverHttpsARefusedCertificateIsLoggedWithItsReasonAndNothingIsSent) {
  const std::optional<support::TlsFronts> fronts = support::TlsFronts::Find();
  if (!fronts) {
    GTEST_SKIP() << "no TLS fronts: run through CTest, which starts tests/win32/tls-fronts";
  }
  fronts->PutInFrontOf(service);
  pos.AddTicket({.folio = "1", .code = "A"});
  Start({{"URLFenquil", fronts->Url("expired")},
         {"CertificadoRaiz", ToAnsi(fronts->File("ca.pem"))}});

  const std::string refusal =
      "No fue posible conectar con el servidor: " +
      ToAnsi(platform::TlsError::Description(platform::TlsError::CertificateDateInvalid));
  RunUntil(20s, [&] { return CountLogged(refusal) >= 2; });
  EXPECT_GE(CountLogged(refusal), 2u) << "the next tick tries again";
  EXPECT_FALSE(pos.IsMarked("A"));
  for (const std::string& request : service.Requests()) {
    EXPECT_EQ(request, "");
  }
}

} // namespace
