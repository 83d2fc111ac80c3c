// The connection test on its own: an https service whose certificate the test accepts or
// refuses, and the test's limits, shortened so that a test need not wait them out (a
// database whose count waits on another program's lock, a service whose listener never
// accepts). "SQL Server" is the SQLite driver in this program (SettingsWindowTest.cpp's main).

#include "shell/ConnectionTester.h"

#include "platform/qt/QtEventPump.h"
#include "platform/qt/QtSocket.h"
#include "support/EventLoop.h"
#include "support/PosDatabase.h"
#include "support/ServiceDouble.h"
#include "support/TempAppFolder.h"
#include "support/TestSystem.h"
#include "support/TlsServers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// What one test reports, once it has finished, in the order of the lines' texts.
std::vector<std::string> RunTest(ConnectionTester& tester, platform::EventPump& pump,
                                 const Settings& settings) {
  std::vector<std::string> lines;
  bool finished = false;
  tester.Start(
      settings, [&](const Text& line) { lines.push_back(ToUtf8(line)); }, [&] { finished = true; });
  EXPECT_TRUE(support::ProcessEventsUntil(
      pump, [&] { return finished; }, 30s));
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST(ConnectionTester, ChecksTheServiceCertificateAsTheCycleWould) {
  using Certificate = support::TestAuthority::Certificate;
  TempAppFolder app;
  PosDatabase pos(support::DriverPath(app.Path() / "pos.db"));
  support::ServiceDouble service;
  const support::TestAuthority authority;
  support::TlsFront front(authority, Certificate::Good, service.Port());
  ASSERT_TRUE(front.Ready());
  platform::QtEventPump pump;
  ConnectionTester tester(pump, [] { return std::make_unique<platform::QtSocket>(); });
  const struct {
    const char* name;
    std::string extraRoot;
    std::string outcome;
  } rows[] = {
      {"the test authority trusted", authority.RootFile().string(), "Servicio: conectado"},
      {"the test authority unknown", "",
       "Servicio: no fue posible conectar: " +
           ToUtf8(platform::TlsError::Description(platform::TlsError::AuthorityNotTrusted))},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Settings settings;
    settings.Sistema = u"Demo";
    settings.NameDB = FromUtf8(pos.Path());
    settings.URLFenquil = FromUtf8(front.Url());
    settings.CertificadoRaiz = FromUtf8(row.extraRoot);

    EXPECT_EQ(
        RunTest(tester, pump, settings),
        (std::vector<std::string>{"Base de datos: conectada, 0 tickets pendientes", row.outcome}));
  }
  EXPECT_EQ(service.Requests(), (std::vector<std::string>{""})) << "connected, nothing sent";
}

TEST(ConnectionTester, SaysWhichTryDidNotAnswerWithinItsLimitAndNothingAfter) {
  TempAppFolder app;
  PosDatabase pos(support::DriverPath(app.Path() / "pos.db"));
  pos.AddTicket({.folio = "1", .code = "A"});
  PosDatabase::ExclusiveLock lock(pos);
  support::StalledListener stalled;
  platform::QtEventPump pump;
  ConnectionTester tester(pump, [] { return std::make_unique<platform::QtSocket>(); },
                          {.database = 1s, .service = 1s});
  Settings settings;
  settings.Sistema = u"Demo";
  settings.ServerDB = u"(local)";
  settings.NameDB = FromUtf8(pos.Path());
  settings.URLFenquil =
      FromUtf8("http://127.0.0.1:" + std::to_string(stalled.Port()) + "/sinc_ticket.php");
  std::vector<std::string> lines;
  int finished = 0;

  tester.Start(
      settings, [&](const Text& line) { lines.push_back(ToUtf8(line)); }, [&] { ++finished; });
  ASSERT_TRUE(support::ProcessEventsUntil(
      pump, [&] { return finished > 0; }, 30s));

  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"Base de datos: no responde en 1 s",
                                             "Servicio: no responde en 1 s"}));
  // The count left to the driver ends once the lock goes; nobody hears of it.
  lock.Release();
  support::ProcessEventsUntil(
      pump, [] { return false; }, 1s);
  EXPECT_EQ(lines.size(), 2u);
  EXPECT_EQ(finished, 1);
}

} // namespace
