#include "sync/SyncCycle.h"
#include "base/Ansi.h"
#include "db/BaseDatos.h"
#include "db/Recordset.h"
#include "log/Log.h"
#include "platform/qt/QtEventPump.h"
#include "platform/qt/QtMainWindow.h"
#include "platform/qt/QtSocket.h"
#include "platform/qt/QtTimer.h"
#include "shell/ServicioFenquilTarvel.h"
#include "shell/StatusLine.h"
#include "support/DatabaseJob.h"
#include "support/FormDecoding.h"
#include "support/LogLines.h"
#include "support/OdbcTestEnvironment.h"
#include "support/PosDatabase.h"
#include "support/ServiceDouble.h"
#include "support/TempAppFolder.h"
#include "support/TlsServers.h"
#include "sync/WaitingTickets.h"

#include <QApplication>
#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QTimer>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <thread>

// The whole cycle on real parts: the Qt window, timer, socket and event pump under the
// offscreen platform, a SQLite POS database through the ODBC driver registered as
// "SQL Server", and the invoicing-service double on a real TCP port. Only the SQL texts are
// SQLite's, since no SQL Server runs here; the T-SQL texts are checked as texts elsewhere.
namespace {

using namespace std::chrono_literals;
using support::Reply;

constexpr char Rejected[] = "No fue posible sincronizar el ticket con el sistema de Facturación, "
                            "por favor comuniquese con el proveedor. Error(201):";

std::string Result(const std::string& exito, const std::string& folio, const std::string& code,
                   const std::string& message = "rechazado") {
  std::string object = "{";
  if (!exito.empty()) {
    object += "\"exito\":" + exito + ",";
  }
  return object + "\"folio\":\"" + folio + "\",\"codigo\":\"" + code + "\",\"mensaje\":\"" +
         message + "\"}";
}

std::string Results(const std::vector<std::string>& results) {
  std::string array = "[";
  for (const std::string& result : results) {
    array += (array.size() > 1 ? "," : "") + result;
  }
  return array + "]";
}

std::vector<std::string> CodesInDocument(const std::string& body) {
  std::vector<std::string> codes;
  const nlohmann::json document = nlohmann::json::parse(body);
  for (const auto& ticket : document["Tickets"]) {
    codes.push_back(ticket["codigo"].get<std::string>());
  }
  return codes;
}

class SyncCycle : public testing::Test {
protected:
  SyncCycle() : pos((app.Path() / "pos.db").string()) {}
  ~SyncCycle() override { shell.reset(); }

  // Starts the window on a config.ini pointing at the test database and the service, with
  // the given keys replaced. The timer ticks every ten hours, so the tests tick by hand unless
  // they ask for a shorter interval.
  void Start(const std::map<std::string, std::string>& changes = {}) {
    std::map<std::string, std::string> keys = {{"ServicioActivo", "1"},
                                               {"TimeSincMins", "600"},
                                               {"ServerDB", "(local)"},
                                               {"NameDB", pos.Path()},
                                               {"URLFenquil", service.Url()}};
    for (const auto& [key, value] : changes) {
      keys[key] = value;
    }
    app.WriteConfig(keys);
    // One window at a time: the old one lets go of the timer and the socket first.
    shell.reset();
    shell = std::make_unique<ServicioFenquilTarvel>(window, timer, winsock, pump, app.Folder(),
                                                    [] { return 1; });
    log.Redirect(shell->ActivityLog());
    ASSERT_EQ(shell->Form_Load(), ServicioFenquilTarvel::LoadResult::Continue);
    shell->SetCycleRunner([this](Sync::SyncCycleEnvironment window) {
      window.enterStep = [this, shellStep = window.enterStep](Sync::CycleStep step) {
        shellStep(step);
        if (onStep) {
          onStep(step);
        }
      };
      return PosDatabase::RunCycle(window, markStatement, 5s, replyTimeLimit, &waiting, &listQuery);
    });
  }

  // One tick and its cycle to the end, the test standing in for the event loop.
  void Tick() {
    shell->Timer1_Timer();
    ASSERT_TRUE(support::ProcessEventsUntil(
        pump, [this] { return !shell->CycleRunning(); }, std::chrono::minutes{5}));
  }

  // Runs a job on the window's own connection, behind the cycle's jobs.
  template <typename T> T OnWindowConnection(std::function<T(BaseDatos::Connection&)> job) {
    return support::RunDatabaseJob<T>(shell->PointOfSaleDatabase(), pump, std::move(job));
  }
  bool LastOpenSucceeded() {
    return OnWindowConnection<bool>(
        [](BaseDatos::Connection& connection) { return connection.LastOpenSucceeded(); });
  }
  BaseDatos::ObjectState ConnectionState() {
    return OnWindowConnection<BaseDatos::ObjectState>(
        [](BaseDatos::Connection& connection) { return connection.State(); });
  }

  // Today's log messages without their time stamps, in UTF-8; the empty line that begins a
  // new day's file is left out.
  std::vector<std::string> Logged() const {
    std::vector<std::string> messages;
    for (const Text& message : log.Messages()) {
      if (!message.empty()) {
        messages.push_back(ToUtf8(message));
      }
    }
    return messages;
  }

  // The document of each request as the service reads it: the field "data" through a form
  // decoder, from the wire's code page. The body's length is checked against its header on
  // the way.
  std::vector<std::string> Bodies() const {
    std::vector<std::string> bodies;
    for (const std::string& request : service.Requests()) {
      const size_t end = request.find("\r\n\r\n");
      const std::string length = "Content-Length: " + std::to_string(request.size() - end - 4);
      EXPECT_NE(request.find(length + "\r\n"), std::string::npos) << request;
      bodies.push_back(DecodedDataField(request));
    }
    return bodies;
  }

  void AddTicket(const std::string& folio, const std::string& code, int items = 1) {
    PosDatabase::Ticket ticket;
    ticket.folio = folio;
    ticket.code = code;
    pos.AddTicket(ticket);
    for (int i = 0; i < items; ++i) {
      PosDatabase::Item item;
      item.code = code;
      pos.AddItem(item);
    }
  }

  TempAppFolder app;
  LogLines log;
  PosDatabase pos;
  support::ServiceDouble service;
  platform::QtMainWindow window;
  platform::QtTimer timer;
  platform::QtSocket winsock;
  platform::QtEventPump pump;
  std::unique_ptr<ServicioFenquilTarvel> shell;
  Text markStatement = PosDatabase::MarkStatement();
  Text listQuery = PosDatabase::TicketList().query;
  std::chrono::milliseconds replyTimeLimit = 5s;
  // Told each step the cycle enters, after the window.
  std::function<void(Sync::CycleStep)> onStep;
  // The clock of the tickets that wait aside: it moves only when a test moves it.
  std::chrono::steady_clock::time_point now;
  Sync::WaitingTickets waiting{[this] { return now; }};
};

TEST_F(SyncCycle, PostsTheDocumentOfTheWorkedExample) {
  PosDatabase::Ticket ticket;
  ticket.folio = "1234";
  ticket.code = "NULL";
  pos.AddTicket(ticket);
  PosDatabase::Item item;
  item.code = "000010000001234"; // the code the cycle composes for a ticket without one
  pos.AddItem(item);
  Start();
  Tick();

  ASSERT_EQ(Bodies().size(), 1u);
  EXPECT_EQ(
      Bodies()[0],
      "{\"Tickets\":[{\"llave_empresa\":\"\",\"llave_sucursal\":\"\",\"id_sucursal\":\"1\","
      "\"folio\":\"1234\",\"codigo\":\"000010000001234\",\"fecha_corte\":\"2023-01-10\","
      "\"fecha_venta\":\"2023-01-10 13:45:00\",\"importe\":100,\"tras_iva\":16,"
      "\"tras_iva_porc\":16,\"ret_iva\":\"0\",\"ret_iva_porc\":\"0\",\"ret_isr\":\"0\","
      "\"ret_isr_porc\":\"0\",\"tras_ieps\":\"0\",\"tras_ieps_porc\":\"0\",\"descuento\":0,"
      "\"descuento_porcentual\":0,\"total\":116,\"formapago\":\"01\",\"metodopago\":\"PUE\","
      "\"mesero\":\"ANA\",\"personas\":2,\"mesa\":\"5\",\"articulos\":[{\"nombre\":\"CAFE\","
      "\"producto_clave\":\"90101501\",\"valorunitario\":58,\"cantidad\":2,\"unidad\":\"E48\","
      "\"importe\":100,\"tras_iva\":16,\"tras_iva_porc\":16,\"ret_iva\":\"0\","
      "\"ret_iva_porc\":\"0\",\"ret_isr\":\"0\",\"ret_isr_porc\":\"0\",\"tras_ieps\":\"0\","
      "\"tras_ieps_porc\":\"0\",\"descuento\":0,\"subtotal\":100,\"descuento_porcentual\":0}]}]}");
  EXPECT_EQ(Logged(), (std::vector<std::string>{"Se inicia sincronización de 1 tickets"}));
  EXPECT_EQ(window.ActivityText().find(u"Se inicia sincronización de 1 tickets") != Text::npos,
            true);
}

// The document reads dates, counts and flags as the driver hands them over; the test
// database must hand them over with SQL Server's kinds, or those paths go untested. The
// SQLite driver reports decimal columns as text, so amounts come as their exact digits,
// which is also how the exact-number path reads SQL Server's decimals.
TEST_F(SyncCycle, TheTestDatabaseGivesTheBackEndsValueKinds) {
  AddTicket("1", "A");
  Start({{"ServicioActivo", "0"}}); // opens the database and posts nothing
  Tick();
  ASSERT_TRUE(LastOpenSucceeded());
  std::unique_ptr<Recordset> tickets =
      OnWindowConnection<std::unique_ptr<Recordset>>([this](BaseDatos::Connection& connection) {
        return Sync::ListTicketBatch(connection, PosDatabase::TicketList(), waiting);
      });
  ASSERT_TRUE(tickets && !tickets->Eof());
  const struct {
    const char16_t* column;
    uint16_t kind;
    const char* text;
  } rows[] = {
      {u"importe_venta", 8, "116"},   {u"impuesto_porc", 8, "0.16"},
      {u"personas", 2, "2"},          {u"fecha_cierre", 7, nullptr},
      {u"sincronizado", 11, nullptr}, {u"fecha_venta", 8, "2023-01-10 13:45:00"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(ToUtf8(row.column));
    const Variant& value = tickets->Field(row.column);
    EXPECT_EQ(value.KindCode(), row.kind);
    if (row.text) {
      EXPECT_EQ(ToUtf8(value.ToText()), row.text);
    }
  }
}

TEST_F(SyncCycle, WritesHeaderValuesAsTheServiceExpectsThem) {
  PosDatabase::Ticket ticket;
  ticket.folio = "7";
  ticket.code = "C7";
  ticket.tax = 16.125; // rounded to 16.12, halves to even, before the subtraction
  ticket.paymentForm = "tarjeta";
  ticket.waiter = "ANA\nMARIA & CO";
  pos.AddTicket(ticket);
  Start();
  Tick();

  ASSERT_EQ(Bodies().size(), 1u);
  const std::string body = Bodies()[0];
  EXPECT_NE(body.find("\"importe\":99.88,\"tras_iva\":16.125,"), std::string::npos) << body;
  EXPECT_NE(body.find("\"formapago\":\"00\""), std::string::npos) << body;
  EXPECT_NE(body.find("\"mesero\":\"ANAMARIA  CO\""), std::string::npos) << body;
  EXPECT_NE(body.find("\"articulos\":[]"), std::string::npos) << body;
}

TEST_F(SyncCycle, MarksTheAcceptedTicketsAndSendsTheOthersAgain) {
  AddTicket("1", "A");
  AddTicket("2", "B");
  AddTicket("3", "C");
  service.Script({Reply::Answer(Results({Result("1", "1", "A"), Result("\"1\"", "2", "B")}))});
  Start();
  Tick();

  EXPECT_EQ(Logged(), (std::vector<std::string>{
                          "Se inicia sincronización de 3 tickets",
                          "Se manda exitosamente el ticket folio:1, codigo:A",
                          "Se manda exitosamente el ticket folio:2, codigo:B",
                      }));
  EXPECT_TRUE(pos.IsMarked("A"));
  EXPECT_TRUE(pos.IsMarked("B"));
  EXPECT_FALSE(pos.IsMarked("C"));

  Tick();
  ASSERT_EQ(Bodies().size(), 2u);
  EXPECT_EQ(Bodies()[1].find("\"codigo\":\"A\""), std::string::npos);
  EXPECT_NE(Bodies()[1].find("\"codigo\":\"C\""), std::string::npos);
  EXPECT_EQ(Logged().back(), "Se inicia sincronización de 1 tickets");
}

TEST_F(SyncCycle, ReadsExitoAsANumberAndStopsAtANull) {
  for (const char* code : {"A", "B", "C", "D", "E", "F", "G", "H", "I"}) {
    AddTicket(code, code);
  }
  service.Script({Reply::Answer(Results({
      Result("1", "1", "A"),
      Result("\"1\"", "2", "B"),
      Result("0", "3", "C", "cero"),
      Result("\"0\"", "4", "D", "texto cero"),
      Result("", "5", "E", "sin exito"),
      Result("true", "6", "F", "verdadero"),
      Result("false", "6b", "F", "falso"),
      "{\"exito\":1,\"folio\":\"7\",\"codigo\":\"G\"}",
      Result("null", "8", "H"),
      Result("1", "9", "I"),
  }))});
  Start();
  Tick();

  EXPECT_EQ(Logged(), (std::vector<std::string>{
                          "Se inicia sincronización de 9 tickets",
                          "Se manda exitosamente el ticket folio:1, codigo:A",
                          "Se manda exitosamente el ticket folio:2, codigo:B",
                          std::string(Rejected) + "cero folio:3 codigo:C",
                          std::string(Rejected) + "texto cero folio:4 codigo:D",
                          std::string(Rejected) + "sin exito folio:5 codigo:E",
                          std::string(Rejected) + "verdadero folio:6 codigo:F",
                          std::string(Rejected) + "falso folio:6b codigo:F",
                          "Se manda exitosamente el ticket folio:7, codigo:G",
                          "Error desconocido en Timer",
                          "Error(94) en ServicioFenquilTarvel:Invalid use of Null",
                      }));
  EXPECT_EQ(pos.MarkedCount(), 3);
  EXPECT_FALSE(pos.IsMarked("I")) << "results after the null are not processed";
}

TEST_F(SyncCycle, LogsRejectionsWithoutAMessageAndMarksNoTicketItDidNotSend) {
  for (int folio = 1; folio <= 10; ++folio) {
    AddTicket(std::to_string(folio), folio == 1 ? "A" : "N" + std::to_string(folio));
  }
  AddTicket("99", "ZZ"); // pending, but behind the list's ten: not in the request
  service.Script({Reply::Answer(
      "[{\"exito\":0,\"folio\":\"1\",\"codigo\":\"A\"},{\"exito\":1,\"folio\":\"99\",\"codigo\":\"ZZ\"}]")});
  Start();
  Tick();

  EXPECT_EQ(Logged(), (std::vector<std::string>{
                          "Se inicia sincronización de 10 tickets",
                          std::string(Rejected) + " folio:1 codigo:A",
                          "El resultado del ticket folio:99 codigo:ZZ no corresponde a ningún "
                          "ticket enviado; no se marca",
                      }));
  EXPECT_EQ(pos.MarkedCount(), 0);
}

TEST_F(SyncCycle, PostsAnEmptyDocumentWhenNothingIsPending) {
  Start();
  Tick();
  EXPECT_EQ(Bodies(), (std::vector<std::string>{"{\"Tickets\":[]}"}));
  EXPECT_EQ(Logged(), std::vector<std::string>{});
  EXPECT_EQ(window.ActivityText().find_first_not_of(u"\r\n"), Text::npos)
      << "the box was reloaded from today's log, which holds nothing yet";
}

TEST_F(SyncCycle, MarksNothingWhenTheServiceFails) {
  struct Row {
    const char* name;
    std::optional<Reply> reply; // none: nothing listens on the port
    std::vector<std::string> expected;
  };
  const std::string page = "<!DOCTYPE html>\r\n<html><body>" + std::string(250, 'x');
  // Each names the row's ticket, so that a wrong mark would show.
  const std::string errorResults = Results({Result("1", "1", "error status carrying results")});
  const std::string cutResults =
      Results({Result("1", "1", "reply cut inside the array"), Result("1", "2", "x")})
          .substr(0, 70);
  const Row rows[] = {
      {"refused",
       std::nullopt,
       {"No fue posible conectar con el servidor: Connection is forcefully rejected"}},
      {"reset during the reply",
       Reply::ResetAfter("HTTP/1.0 200 OK\r\n"),
       {"No fue posible enviar datos: The connection is reset by remote side"}},
      {"never answers",
       Reply::NeverClose("HTTP/1.0 200 OK\r\n\r\n"),
       {"No fue posible enviar datos: Connection is timed out"}},
      {"error status carrying results",
       Reply::Answer(errorResults, "500 Internal Server Error"),
       {"No fue posible enviar datos: el servidor respondió sin resultados, estado:HTTP/1.0 500 "
        "Internal Server Error contenido:" +
        errorResults}},
      {"answer without a result array",
       Reply::Garbage(),
       {"No fue posible enviar datos: el servidor respondió sin resultados, estado:HTTP/1.0 200 "
        "OK contenido:{\"error\":\"servicio no disponible\"} <html>502 Bad Gateway</html>"}},
      {"error page",
       Reply::Chunks(
           {"HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/html\r\n\r\n", page}),
       {"No fue posible enviar datos: el servidor respondió sin resultados, estado:HTTP/1.1 500 "
        "Internal Server Error contenido:" +
        ("<!DOCTYPE html>  <html><body>" + std::string(250, 'x')).substr(0, 200)}},
      {"reply cut inside the array",
       Reply::Answer(cutResults),
       {"No fue posible enviar datos: la respuesta del servidor llegó incompleta, estado:HTTP/1.0 "
        "200 OK"}},
      {"closes without a word",
       Reply::Silent(),
       {"No fue posible enviar datos: el servidor cerró la conexión sin responder"}},
      // Only an array of objects, or an empty one, is taken for the results.
      {"array of numbers",
       Reply::Answer("[1]"),
       {"No fue posible enviar datos: el servidor respondió sin resultados, estado:HTTP/1.0 200 "
        "OK contenido:[1]"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    support::ServiceDouble rowService;
    if (row.reply) {
      rowService.Script({*row.reply});
    }
    replyTimeLimit = 1s;
    std::string url =
        row.reply ? rowService.Url()
                  : "http://127.0.0.1:" + std::to_string(support::ServiceDouble::ClosedPort()) +
                        "/sinc_ticket.php";
    AddTicket(row.name, row.name);
    const size_t earlierRows = Logged().size();
    Start({{"URLFenquil", url}});
    Tick();
    std::vector<std::string> logged = Logged();
    logged.erase(logged.begin(), logged.begin() + static_cast<std::ptrdiff_t>(earlierRows));
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.front().rfind("Se inicia sincronización de ", 0), 0u);
    logged.erase(logged.begin());
    EXPECT_EQ(logged, row.expected);
    EXPECT_EQ(pos.MarkedCount(), 0);
  }
}

// The results array is read as JSON wherever it stands in the body: a "]" inside a
// refusal's message does not end it, nor does a warning with brackets printed before it
// take its place; and a whole reply stands when the server then resets the connection.
TEST_F(SyncCycle, MarksEveryAcceptedTicketOfAWholeReply) {
  const std::string warning = "<br />\n<b>Warning</b>:  Undefined array key [\"rfc\"] in "
                              "<b>/srv/sinc_ticket.php</b> on line <b>12</b><br />\n";
  const struct {
    const char* name;
    std::function<Reply(const std::string& results)> reply;
  } rows[] = {
      {"refusal with brackets first", [](const std::string& r) { return Reply::Answer(r); }},
      {"warning before the array",
       [&](const std::string& r) { return Reply::Answer(warning + r); }},
      {"reset after the whole reply",
       [](const std::string& r) { return Reply::ResetAfter(Reply::HttpResponse(r)); }},
  };
  int row = 0;
  for (const auto& [name, reply] : rows) {
    SCOPED_TRACE(name);
    const std::string prefix = std::string(1, static_cast<char>('P' + row++));
    std::vector<std::string> results = {
        Result("0", prefix + "0", prefix + "0", "Campo [rfc] invalido")};
    for (const char* n : {"1", "2", "3"}) {
      AddTicket(prefix + n, prefix + n);
      results.push_back(Result("1", prefix + n, prefix + n));
    }
    AddTicket(prefix + "0", prefix + "0");
    support::ServiceDouble rowService;
    rowService.Script({reply(Results(results))});
    const size_t earlier = Logged().size();
    Start({{"URLFenquil", rowService.Url()}});
    Tick();

    EXPECT_TRUE(pos.IsMarked(prefix + "1") && pos.IsMarked(prefix + "2") &&
                pos.IsMarked(prefix + "3"));
    EXPECT_FALSE(pos.IsMarked(prefix + "0"));
    std::vector<std::string> logged = Logged();
    logged.erase(logged.begin(), logged.begin() + static_cast<std::ptrdiff_t>(earlier));
    ASSERT_EQ(logged.size(), 5u);
    EXPECT_EQ(logged[1].rfind(std::string(Rejected) + "Campo [rfc] invalido", 0), 0u) << logged[1];
    EXPECT_EQ(logged[4],
              "Se manda exitosamente el ticket folio:" + prefix + "3, codigo:" + prefix + "3");
  }
}

TEST_F(SyncCycle, WaitsForTheDatabaseAndConnectsWhenItAppears) {
  // SQLite cannot create a database in a folder that does not exist: the driver fails the
  // way an unreachable server does, and every tick tries again.
  const std::filesystem::path later = app.Path() / "later";
  PosDatabase::Ticket ticket;
  ticket.folio = "1";
  ticket.code = "A";
  Start({{"NameDB", (later / "pos.db").string()}});
  Tick();
  Tick();
  std::vector<std::string> logged = Logged();
  EXPECT_GE(logged.size(), 2u);
  EXPECT_TRUE(service.Requests().empty());
  EXPECT_FALSE(LastOpenSucceeded());

  std::filesystem::create_directory(later);
  PosDatabase appeared((later / "pos.db").string());
  appeared.AddTicket(ticket);
  Tick();
  EXPECT_TRUE(LastOpenSucceeded());
  ASSERT_EQ(Bodies().size(), 1u);
  EXPECT_NE(Bodies()[0].find("\"codigo\":\"A\""), std::string::npos);
}

TEST_F(SyncCycle, KeepsATicketPendingWhenItsMarkFails) {
  AddTicket("1", "A");
  service.Script({Reply::Answer(Results({Result("1", "1", "A")}))});
  markStatement = u"update nonexistent set sincronizado = 1 where code = ?";
  Start();
  Tick();

  // Tried twice, the second time on a reopened connection; only then is it given up.
  std::vector<std::string> logged = Logged();
  ASSERT_EQ(logged.size(), 5u);
  EXPECT_NE(logged[1].find("no such table: nonexistent"), std::string::npos) << logged[1];
  EXPECT_NE(logged[2].find("no such table: nonexistent"), std::string::npos) << logged[2];
  EXPECT_EQ(logged[3], "Se manda exitosamente el ticket folio:1, codigo:A");
  EXPECT_EQ(logged[4], "No fue posible marcar ticket folio:1 codigo:A");
  EXPECT_FALSE(pos.IsMarked("A"));

  // Accepted and unmarked, it is sent again, but not at every cycle while its mark keeps
  // failing: it waits aside like a refused ticket.
  Tick();
  EXPECT_EQ(CodesInDocument(Bodies().back()), std::vector<std::string>{});
  now += 1min;
  Tick();
  EXPECT_EQ(CodesInDocument(Bodies().back()), std::vector<std::string>{"A"});
}

// A failed mark closes the connection so that a broken link heals; the marks after it in
// the same reply must still reach the database through a reopened one.
TEST_F(SyncCycle, AMarkThatFailsForOneTicketDoesNotHoldBackTheOthers) {
  AddTicket("1", "A");
  AddTicket("2", "B");
  AddTicket("3", "C");
  pos.Execute("create trigger refuse_b before update on tickets when old.cfdi_codigo_unico = 'B' "
              "begin select raise(abort, 'marca rechazada'); end");
  service.Script({Reply::Answer(
      Results({Result("1", "1", "A"), Result("1", "2", "B"), Result("1", "3", "C")}))});
  Start();
  Tick();

  const std::vector<std::string> logged = Logged();
  ASSERT_EQ(logged.size(), 7u);
  EXPECT_NE(logged[2].find("marca rechazada"), std::string::npos) << logged[2];
  EXPECT_NE(logged[3].find("marca rechazada"), std::string::npos) << logged[3];
  EXPECT_EQ(logged[4], "Se manda exitosamente el ticket folio:2, codigo:B");
  EXPECT_EQ(logged[5], "No fue posible marcar ticket folio:2 codigo:B");
  EXPECT_EQ(logged[6], "Se manda exitosamente el ticket folio:3, codigo:C");
  EXPECT_TRUE(pos.IsMarked("A"));
  EXPECT_FALSE(pos.IsMarked("B"));
  EXPECT_TRUE(pos.IsMarked("C"));
}

TEST_F(SyncCycle, LeavesOutTicketsItCannotBuildAndPostsTheOthers) {
  for (const char* code : {"A", "B", "C", "D", "E", "F"}) {
    AddTicket(std::string(1, static_cast<char>(code[0] - 'A' + '1')), code);
  }
  pos.Execute("update tickets set mesero = null where folio = '2'");
  pos.Execute("update items set iva_porc = -1 where codigo = 'D'");
  pos.Execute("update items set nombre_completo = null where codigo = 'E'");
  PosDatabase::Ticket nameless; // neither folio nor code to name it by
  nameless.folio = "NULL";
  nameless.code = "NULL";
  pos.AddTicket(nameless);
  service.Script({Reply::Answer(
      Results({Result("1", "1", "A"), Result("1", "3", "C"), Result("1", "6", "F")}))});
  Start();
  Tick();

  const std::vector<std::string> leftOut = {
      "No fue posible preparar el ticket folio:2 codigo:B Error(94) en mesero:Invalid use of Null",
      "No fue posible preparar el ticket folio:4 codigo:D Error(11) en iva_porc:Division by zero",
      "No fue posible preparar el ticket folio:5 codigo:E Error(94) en nombre_completo:Invalid "
      "use of Null",
      "No fue posible preparar el ticket folio: codigo: Error(94) en folio:Invalid use of Null",
  };
  // The count is of the tickets that went out, so it comes once the document is built.
  std::vector<std::string> expected = leftOut;
  expected.insert(expected.end(), {"Se inicia sincronización de 3 tickets",
                                   "Se manda exitosamente el ticket folio:1, codigo:A",
                                   "Se manda exitosamente el ticket folio:3, codigo:C",
                                   "Se manda exitosamente el ticket folio:6, codigo:F"});
  EXPECT_EQ(Logged(), expected);
  EXPECT_EQ(pos.MarkedCount(), 3);
  EXPECT_TRUE(pos.IsMarked("A") && pos.IsMarked("C") && pos.IsMarked("F"));

  // Only whole tickets went out: nothing of a ticket that failed half-way.
  ASSERT_EQ(Bodies().size(), 1u);
  const nlohmann::json document = nlohmann::json::parse(Bodies()[0]);
  ASSERT_EQ(document["Tickets"].size(), 3u);
  for (const auto& ticket : document["Tickets"]) {
    EXPECT_EQ(ticket.size(), 25u);
    EXPECT_EQ(ticket["articulos"].size(), 1u);
  }

  // The faulty tickets stay pending; they wait aside for a minute, and are then tried and
  // reported again until someone fixes them.
  const size_t firstCycle = expected.size();
  Tick();
  EXPECT_EQ(Logged().size(), firstCycle);
  EXPECT_EQ(Bodies().at(1), "{\"Tickets\":[]}");
  now += 1min;
  Tick();
  std::vector<std::string> third = Logged();
  third.erase(third.begin(), third.begin() + static_cast<std::ptrdiff_t>(firstCycle));
  EXPECT_EQ(third, leftOut);
  EXPECT_EQ(Bodies().at(2), "{\"Tickets\":[]}");
}

// Product and waiter names as a POS holds them, sent through the form body and read back by
// the service's own decoders: a form decoder, Windows-1252 to Unicode, a strict JSON parser.
TEST_F(SyncCycle, NamesReachTheServiceExactlyAsTheDatabaseHoldsThem) {
  const std::vector<std::string> names = {
      "+",  "%22",     "%5C",   "%20",      "%Dc", "%81%00%1F", "\"",
      "\\", R"(\r\n)", "a+b=c", "JALAPEÑO", "€",   "中華 ŁÓDŹ", "CAFÉ  CON LECHE ",
  };
  // Two names per ticket: one item each, and the waiter's name is both of them joined.
  std::vector<std::string> results;
  for (size_t i = 0; i < names.size(); i += 2) {
    const std::string code = std::string("H").append(std::to_string(i));
    PosDatabase::Ticket ticket;
    ticket.folio = std::to_string(i);
    ticket.code = code;
    ticket.waiter = names[i] + names[i + 1];
    pos.AddTicket(ticket);
    for (size_t n = i; n < i + 2; ++n) {
      PosDatabase::Item item;
      item.code = code;
      item.name = names[n];
      pos.AddItem(item);
    }
    results.push_back(Result("1", ticket.folio, code));
  }
  // Headers and body in separate segments, as common servers send them.
  const std::string body = Results(results);
  service.Script({Reply::Chunks({"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                 "Content-Length: " +
                                     std::to_string(body.size()) + "\r\n\r\n",
                                 body})});
  Start();
  Tick();

  ASSERT_EQ(Bodies().size(), 1u);
  const nlohmann::json document = nlohmann::json::parse(Bodies()[0]);
  ASSERT_EQ(document["Tickets"].size(), names.size() / 2);
  for (size_t i = 0; i < names.size(); i += 2) {
    SCOPED_TRACE(names[i] + " " + names[i + 1]);
    const auto& ticket = document["Tickets"][i / 2];
    EXPECT_EQ(ticket["mesero"], names[i] + names[i + 1]);
    EXPECT_EQ(ticket["articulos"][0]["nombre"], names[i]);
    EXPECT_EQ(ticket["articulos"][1]["nombre"], names[i + 1]);
  }
  EXPECT_EQ(pos.MarkedCount(), static_cast<int>(names.size() / 2));
  const std::vector<std::string> logged = Logged();
  ASSERT_EQ(logged.size(), names.size() / 2 + 1);
  for (const std::string& line : logged) {
    EXPECT_TRUE(line.rfind("Se inicia sincronización de ", 0) == 0 ||
                line.rfind("Se manda exitosamente el ticket folio:", 0) == 0)
        << line;
  }
}

TEST_F(SyncCycle, AnUnsupportedBackEndOnlyReloadsTheBox) {
  AddTicket("1", "A");
  Start({{"Sistema", "Otro"}});
  shell->cmdService_Click(); // the operator switches it on regardless
  ASSERT_TRUE(shell->ServiceActive());
  Log::WriteLog(u"marca");
  Tick();

  EXPECT_TRUE(service.Requests().empty());
  EXPECT_FALSE(pos.IsMarked("A"));
  EXPECT_EQ(Logged(), (std::vector<std::string>{
                          "Este programa no es compatible con el sistema Otro",
                          "Servicio Activo",
                          "marca",
                      }));
  EXPECT_NE(window.ActivityText().find(u"marca"), Text::npos) << "the tick reloaded the box";
}

// Runs the window's event loop until the condition holds or the limit passes.
template <class Condition> bool RunEventsUntil(Condition done, std::chrono::milliseconds limit) {
  platform::QtEventPump pump;
  return support::ProcessEventsUntil(pump, done, limit);
}

TEST_F(SyncCycle, SkipsTicksThatArriveWhileACycleWaits) {
  AddTicket("1", "A");
  // The service answers after 700 ms while the timer ticks every 60 ms: the ticks that come
  // during the wait find the cycle running and do nothing.
  service.SetDefault(Reply::Late(700ms, Results({})));
  Start({{"TimeSincMins", "0.001"}});
  ASSERT_TRUE(timer.Enabled());
  ASSERT_TRUE(RunEventsUntil([&] { return service.Requests().size() >= 2; }, 10s));
  shell->cmdService_Click();

  std::vector<std::string> logged = Logged();
  size_t starts = static_cast<size_t>(
      std::count(logged.begin(), logged.end(), "Se inicia sincronización de 1 tickets"));
  EXPECT_GE(starts, 2u);
  EXPECT_LE(starts, service.Requests().size());
  EXPECT_EQ(std::count(logged.begin(), logged.end(), "Error desconocido en Timer"), 0);
}

TEST_F(SyncCycle, TheSwitchStopsAndRestartsTheTicks) {
  Start({{"TimeSincMins", "0.001"}});
  ASSERT_TRUE(RunEventsUntil([&] { return service.Requests().size() >= 1; }, 10s));

  shell->cmdService_Click();
  EXPECT_FALSE(timer.Enabled());
  size_t stoppedAt = service.Requests().size();
  RunEventsUntil([] { return false; }, 400ms);
  EXPECT_EQ(service.Requests().size(), stoppedAt);

  shell->cmdService_Click();
  EXPECT_TRUE(timer.Enabled());
  EXPECT_TRUE(RunEventsUntil([&] { return service.Requests().size() > stoppedAt; }, 10s));
  std::vector<std::string> logged = Logged();
  EXPECT_NE(std::find(logged.begin(), logged.end(), "Servicio Detenido"), logged.end());
  EXPECT_EQ(std::count(logged.begin(), logged.end(), "Servicio Activo"), 1);
}

// A restaurant's day, replayed: tickets keep arriving while the program runs, the service
// accepts most, rejects some, leaves some out and fails now and then. In the end every
// ticket the service accepted is marked exactly once, no other ticket is marked, every
// pending ticket went out with each request, and the log tells each result.
TEST_F(SyncCycle, ReplaysARestaurantsDay) {
  std::mt19937 random(20261214);
  auto chance = [&random](int percent) { return static_cast<int>(random() % 100) < percent; };
  markStatement = u"update tickets set sincronizado = 1, marcas = marcas + 1"
                  u" where cfdi_codigo_unico = ?";
  replyTimeLimit = 1s;
  Start();

  std::set<std::string> accepted;
  size_t acceptedResults = 0;
  size_t rejectedResults = 0;
  int nextTicket = 1;
  for (int cycle = 0; cycle < 60; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    for (int arriving = static_cast<int>(random() % 8); arriving > 0; --arriving, ++nextTicket) {
      const std::string code = std::string("T").append(std::to_string(nextTicket));
      AddTicket(std::to_string(nextTicket), code, static_cast<int>(random() % 4));
    }
    // Refused tickets wait aside; the minutes pass, so some of them come back.
    now += 1min;
    // The batch: new tickets first, then due retries in the room they leave.
    std::vector<std::string> pending;
    const std::vector<std::string> unmarked =
        pos.Column("select cfdi_codigo_unico from tickets where sincronizado = 0 order by rowid");
    for (const bool retries : {false, true}) {
      for (const std::string& code : unmarked) {
        const Text key = FromUtf8("C" + code + "|");
        const bool known = waiting.WaitEndStamp(key).has_value();
        if (pending.size() < 10 && known == retries && !waiting.IsWaiting(key)) {
          pending.push_back(code);
        }
      }
    }

    std::vector<std::string> results;
    for (const std::string& code : pending) {
      if (chance(70)) {
        results.push_back(Result("1", code, code));
      } else if (chance(65)) {
        results.push_back(Result("0", code, code));
      }
    }
    std::shuffle(results.begin(), results.end(), random);
    const bool fails = chance(15);
    if (fails) {
      service.Script({chance(50) ? Reply::Garbage() : Reply::ResetAfter("HTTP/1.0 500 ")});
    } else {
      service.Script({Reply::Answer(Results(results))});
      for (const std::string& result : results) {
        const bool yes = result.find("\"exito\":1") != std::string::npos;
        const std::string code = result.substr(result.find("\"codigo\":\"") + 10);
        if (yes) {
          accepted.insert(code.substr(0, code.find('"')));
        }
        (yes ? acceptedResults : rejectedResults) += 1;
      }
    }

    Tick();
    const std::vector<std::string> bodies = Bodies();
    ASSERT_EQ(bodies.size(), static_cast<size_t>(cycle + 1));
    size_t sent = 0;
    for (size_t at = 0; (at = bodies.back().find("\"codigo\":", at)) != std::string::npos; ++at) {
      ++sent;
    }
    EXPECT_EQ(sent, pending.size()) << "every pending ticket goes out with the request";
  }

  for (const std::string& code : pos.Column("select cfdi_codigo_unico from tickets")) {
    const std::string marks =
        pos.Column("select marcas from tickets where cfdi_codigo_unico = '" + code + "'").at(0);
    EXPECT_EQ(marks, accepted.count(code) ? "1" : "0") << code;
  }
  const std::vector<std::string> logged = Logged();
  auto count = [&logged](const std::string& prefix) {
    return static_cast<size_t>(
        std::count_if(logged.begin(), logged.end(),
                      [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }));
  };
  EXPECT_EQ(count("Se manda exitosamente el ticket folio:"), acceptedResults);
  EXPECT_EQ(count(Rejected), rejectedResults);
  EXPECT_EQ(count("Error desconocido en Timer"), 0u);
  EXPECT_GT(accepted.size(), 100u);
}

TEST_F(SyncCycle, AfterTheDatabaseBreaksDuringACycleTheNextTickReopensItAndMarks) {
  AddTicket("1", "A");
  AddTicket("2", "B");
  const std::string intact = app.ReadBytes("pos.db");
  // The file is overwritten in place while the cycle waits for the service, after the
  // tickets were read and before their marks.
  service.Script({Reply::Late(500ms, Results({Result("1", "1", "A"), Result("1", "2", "B")})),
                  Reply::Answer(Results({Result("1", "1", "A"), Result("1", "2", "B")}))});
  Start();
  std::thread breaker([&] {
    if (service.WaitForRequests(1)) {
      app.WriteBytes("pos.db", std::string(intact.size(), 'Z'));
    }
  });
  Tick();
  breaker.join();

  // Each mark fails, and fails again on a reopened connection to the broken file; the
  // result's lines follow the attempts.
  std::vector<std::string> logged = Logged();
  const auto acceptedA =
      std::find(logged.begin(), logged.end(), "Se manda exitosamente el ticket folio:1, codigo:A");
  ASSERT_NE(acceptedA, logged.end());
  ASSERT_NE(acceptedA + 1, logged.end());
  EXPECT_EQ(*(acceptedA + 1), "No fue posible marcar ticket folio:1 codigo:A");
  EXPECT_EQ(std::vector<std::string>(acceptedA + 2, logged.end()),
            (std::vector<std::string>{"26[SQLite]file is not a database (26)HY000",
                                      "26[SQLite]file is not a database (26)HY000",
                                      "Se manda exitosamente el ticket folio:2, codigo:B",
                                      "No fue posible marcar ticket folio:2 codigo:B",
                                      "26[SQLite]file is not a database (26)HY000"}));
  EXPECT_EQ(ConnectionState(), BaseDatos::ObjectState::Closed);
  EXPECT_TRUE(shell->StatusLineText().starts_with(u"Pendientes: ?"));

  // Restored from a copy, as a new file: only a new connection reaches it. The tickets whose
  // marks failed wait aside first, so that they are not accepted again at every tick.
  app.WriteBytes("restored.db", intact);
  std::filesystem::rename(app.Path() / "restored.db", app.Path() / "pos.db");
  now += 1min;
  Tick();
  ASSERT_EQ(Bodies().size(), 2u);
  EXPECT_NE(Bodies()[1].find("\"codigo\":\"A\""), std::string::npos);
  EXPECT_NE(Bodies()[1].find("\"codigo\":\"B\""), std::string::npos);
  EXPECT_TRUE(pos.IsMarked("A"));
  EXPECT_TRUE(pos.IsMarked("B"));
  EXPECT_EQ(Logged().back(), "Se manda exitosamente el ticket folio:2, codigo:B");
}

TEST_F(SyncCycle, ATickThatEndsEarlyOpensTheDatabaseOnlyAndStillShowsEveryLine) {
  struct Row {
    const char* name;
    std::map<std::string, std::string> config;
    bool connected;
    bool driverErrorsLogged;
    std::u16string status;
  };
  const std::string missingFolder = (app.Path() / "no-existe" / "pos.db").string();
  const Row rows[] = {
      {"service switched off", {{"ServicioActivo", "0"}}, true, false, u"Servicio detenido   "},
      {"database cannot be opened", {{"NameDB", missingFolder}}, false, true, u"Pendientes: ?"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    AddTicket(row.name, row.name);
    Start(row.config);
    Log::WriteLog(u"antes del tic");
    const size_t before = Logged().size();

    Tick();
    EXPECT_EQ(LastOpenSucceeded(), row.connected);
    EXPECT_EQ(ConnectionState(),
              row.connected ? BaseDatos::ObjectState::Open : BaseDatos::ObjectState::Closed);
    EXPECT_EQ(Logged().size() > before, row.driverErrorsLogged);
    EXPECT_TRUE(service.Requests().empty());
    // A cycle that ended early has its lines in the box as well as one that posted.
    EXPECT_EQ(window.ActivityText(), Log::ReadTodayLog());
    EXPECT_TRUE(shell->StatusLineText().starts_with(row.status)) << ToUtf8(shell->StatusLineText());
  }
}

// The codes of the tickets in the document of a request, in order.
// Tickets at the head of the list that cannot go yet must not keep the ones behind them from
// going: they wait aside and leave their places in the list to the others.
TEST_F(SyncCycle, TicketsThatCannotGoYetLetTheTicketsBehindThemThrough) {
  struct Row {
    const char* name;
    int blockers;
    // The start of the blockers' codes.
    std::string prefix;
    // What keeps the blockers from going: the database or the service.
    std::function<void(PosDatabase&)> spoil;
  };
  const Row rows[] = {
      {"refused by the service", 12, "R", [](PosDatabase&) {}},
      // "|" once joined the waiting codes in one text, and such codes could not be left out.
      {"refused codes holding the separator", 10, "R|", [](PosDatabase&) {}},
      {"documents that cannot be built", 10, "R",
       [](PosDatabase& db) {
         db.Execute("update tickets set impuesto = null where folio like 'R%'");
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row on its own database, with nothing waiting yet.
    waiting = Sync::WaitingTickets([this] { return now; });
    PosDatabase rowPos((app.Path() / (std::string(row.name) + ".db")).string());
    std::vector<std::string> results;
    for (int i = 1; i <= row.blockers; ++i) {
      const std::string code = row.prefix + std::to_string(i);
      PosDatabase::Ticket ticket;
      ticket.folio = code;
      ticket.code = code;
      rowPos.AddTicket(ticket);
      results.push_back(Result("0", code, code, "rechazado"));
    }
    for (const char* code : {"G1", "G2", "G3"}) {
      PosDatabase::Ticket ticket;
      ticket.folio = code;
      ticket.code = code;
      rowPos.AddTicket(ticket);
      results.push_back(Result("1", code, code));
    }
    row.spoil(rowPos);
    support::ServiceDouble rowService;
    // The service's answer names every ticket; those not in a request are left alone.
    rowService.SetDefault(Reply::Answer(Results(results)));
    Start({{"NameDB", rowPos.Path()}, {"URLFenquil", rowService.Url()}});

    for (int cycle = 0; cycle < 3 && rowPos.MarkedCount() < 3; ++cycle) {
      Tick();
    }
    EXPECT_TRUE(rowPos.IsMarked("G1") && rowPos.IsMarked("G2") && rowPos.IsMarked("G3"));
    EXPECT_EQ(rowPos.MarkedCount(), 3);
    // While they wait, the blockers are not posted again.
    std::multiset<std::string> posted;
    for (const std::string& request : rowService.Requests()) {
      for (const std::string& code : CodesInDocument(DecodedDataField(request))) {
        posted.insert(code);
      }
    }
    for (const std::string& code : posted) {
      EXPECT_EQ(posted.count(code), 1u) << code;
    }
  }
}

// Writes a solid picture the switch loads, so that the test can see which one shows.
void WritePicture(const TempAppFolder& app, const char* name, const QColor& colour) {
  QImage image(105, 33, QImage::Format_RGB32);
  image.fill(colour);
  ASSERT_TRUE(image.save(QString::fromStdString((app.Path() / name).string()), "JPG", 100));
}

// The database's calls run beside the window: a click made while another program holds the
// tables locked, and the cycle waits for them, is handled at once, not when the lock goes.
TEST_F(SyncCycle, TheWindowAnswersAClickWhileALockedDatabaseHoldsTheCycle) {
  AddTicket("1", "A");
  service.SetDefault(Reply::Answer(Results({Result("1", "1", "A")})));
  WritePicture(app, "start.jpg", QColor(0, 160, 0));
  Start();
  const QImage stopPicture = window.cmdService().Picture().toImage();

  PosDatabase::ExclusiveLock lock(pos);
  bool insideCycle = false;
  bool clicked = false;
  bool switchedWhileLocked = false;
  QTimer::singleShot(300ms, [&] {
    clicked = true;
    window.cmdService().click();
    const std::vector<std::string> logged = Logged();
    switchedWhileLocked = insideCycle && lock.Held() && service.Requests().empty() &&
                          !shell->ServiceActive() && !timer.Enabled() &&
                          window.cmdService().Picture().toImage() != stopPicture &&
                          !logged.empty() && logged.back() == "Servicio Detenido";
    lock.Release();
  });
  insideCycle = true;
  Tick();
  insideCycle = false;

  ASSERT_TRUE(clicked) << "the cycle ended before the click";
  EXPECT_TRUE(switchedWhileLocked);
  // The cycle under way runs to its end once the database lets it.
  EXPECT_TRUE(pos.IsMarked("A"));
  EXPECT_EQ(service.Requests().size(), 1u);
}

// A command that does not return shows in the status line, and after ten minutes the
// window cancels it: the cycle ends with the cancel's lines instead of waiting on, and the
// next cycle opens the connection afresh.
TEST_F(SyncCycle, ACommandRunningTenMinutesShowsAndIsCancelled) {
  AddTicket("1", "A");
  service.SetDefault(Reply::Answer(Results({Result("1", "1", "A")})));
  Start();
  StatusLine::Clock::time_point now{};
  shell->SetSteadyClock([&] { return now; });
  const Text normalList = listQuery;
  // A list that would take hours: every row of the tickets joined with a long count.
  listQuery = u"with recursive n(i) as (select 1 union all select i + 1 from n"
              u" where i < 4000000000) select t.* from tickets t, n where ? <> ''"
              u" and n.i = 4000000000";

  Text shownAfterThreeMinutes;
  QTimer::singleShot(300ms, [&] {
    now += 3min;
    shell->Timer1_Timer();
    shownAfterThreeMinutes = window.statusLine().text().toStdU16String();
  });
  QTimer::singleShot(600ms, [&] {
    now += 8min;
    shell->Timer1_Timer();
  });
  QElapsedTimer elapsed;
  elapsed.start();
  Tick();

  EXPECT_LT(elapsed.elapsed(), 30000) << "the cycle waited for the command";
  EXPECT_TRUE(shownAfterThreeMinutes.starts_with(u"Ciclo en curso desde ") &&
              shownAfterThreeMinutes.find(u"(leyendo tickets)") != Text::npos)
      << ToUtf8(shownAfterThreeMinutes);
  const std::vector<std::string> logged = Logged();
  EXPECT_NE(std::find(logged.begin(), logged.end(),
                      "Se cancela la orden a la base de datos, sin respuesta tras 10 minutos "
                      "(leyendo tickets)"),
            logged.end());
  EXPECT_TRUE(service.Requests().empty());
  EXPECT_EQ(window.statusLine().text().indexOf("Ciclo en curso"), -1);

  listQuery = normalList;
  Tick();
  EXPECT_TRUE(pos.IsMarked("A"));
}

// A service that accepts every ticket it is sent, except those whose code begins with "R".
support::Reply AcceptingAllBut(const std::string& request) {
  std::vector<std::string> results;
  for (const std::string& code : PostedCodes(request)) {
    results.push_back(Result(code.starts_with("R") ? "0" : "1", code, code));
  }
  return Reply::Answer(Results(results));
}

TEST_F(SyncCycle, AfterAFullBatchTheNextCycleStartsAtOnceUntilOneComesOutShortOrFails) {
  struct Row {
    const char* name;
    int tickets;
    support::ServiceDouble::Responder responder;
    size_t requests; // within a few seconds at a tick of 30 s
    int marked;
  };
  const Row rows[] = {
      {"a backlog drains in batches, the short one ends it", 25, AcceptingAllBut, 3, 25},
      {"exactly one full batch is followed by an empty one", 10, AcceptingAllBut, 2, 10},
      {"a failed exchange waits for the tick", 25,
       [](const std::string&) { return Reply::Silent(); }, 1, 0},
      {"a batch that marks nothing waits for the tick", 25,
       [](const std::string& request) {
         std::vector<std::string> results;
         for (const std::string& code : PostedCodes(request)) {
           results.push_back(Result("0", code, code));
         }
         return Reply::Answer(Results(results));
       },
       1, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    pos.Execute("delete from tickets");
    for (int i = 0; i < row.tickets; ++i) {
      AddTicket(std::to_string(i), "C" + std::to_string(i), 0);
    }
    service.SetResponder(row.responder);
    const size_t before = service.Connections();
    Start({{"TimeSincMins", "0.5"}});
    ASSERT_TRUE(timer.Enabled());

    Tick();
    RunEventsUntil([&] { return service.Connections() - before > row.requests; }, 2s);

    EXPECT_EQ(service.Connections() - before, row.requests);
    EXPECT_EQ(pos.MarkedCount(), row.marked);
    // No ticket went out again once accepted.
    std::map<std::string, int> posted;
    const std::vector<std::string> requests = service.Requests();
    for (size_t i = before; i < requests.size(); ++i) {
      for (const std::string& code : PostedCodes(requests[i])) {
        ++posted[code];
      }
    }
    for (const auto& [code, times] : posted) {
      EXPECT_EQ(times, 1) << code;
    }
  }
}

// A cheque the POS keeps in two tables at once is listed from both and marked in one: its
// mark changes a row and the list still gives it. Such tickets are posted at most once per
// tick and never back to back; once listed again after their mark they wait aside, and the
// tickets behind them still go.
TEST_F(SyncCycle, ATicketListedFromASecondTableAfterItsMarkIsNotPostedBackToBack) {
  for (int i = 0; i < 25; ++i) {
    AddTicket(std::to_string(i), "C" + std::to_string(i), 0);
  }
  pos.Execute("create table tempcheques as select rowid as n, * from tickets where rowid <= 12");
  // Both tables, as one list: a row marked in tickets no longer hides its copy.
  listQuery = PosDatabase::TicketList().query;
  const auto replace = [&](const Text& from, const Text& to) {
    const size_t at = listQuery.find(from);
    ASSERT_NE(at, Text::npos) << ToUtf8(from);
    listQuery.replace(at, from.size(), to);
  };
  replace(u" from tickets where",
          u" from (select rowid as n, * from tickets union select * from tempcheques) where");
  replace(u"order by rowid", u"order by n");
  service.SetResponder(AcceptingAllBut);
  Start({{"TimeSincMins", "0.5"}});

  std::map<std::string, int> posted;
  const auto postedSince = [&](size_t before) {
    const std::vector<std::string> requests = service.Requests();
    std::vector<std::string> codes;
    for (size_t i = before; i < requests.size(); ++i) {
      for (const std::string& code : PostedCodes(requests[i])) {
        codes.push_back(code);
        ++posted[code];
      }
    }
    std::sort(codes.begin(), codes.end());
    return codes;
  };
  // Two ticks of 30 s, each followed by its catch-up; the second picks up after the copies.
  for (int tick = 0; tick < 2; ++tick) {
    SCOPED_TRACE(tick);
    const size_t before = service.Connections();
    Tick();
    RunEventsUntil([&] { return service.Connections() - before > 3; }, 1500ms);
    EXPECT_LE(service.Connections() - before, 2u);
  }
  postedSince(0);
  for (int i = 0; i < 25; ++i) {
    EXPECT_EQ(posted["C" + std::to_string(i)], 1) << i;
    EXPECT_TRUE(pos.IsMarked("C" + std::to_string(i))) << i;
  }
  const std::vector<std::string> logged = Logged();
  for (const char* copy : {"0", "9", "11"}) {
    const std::string line = std::string("El ticket folio:") + copy + " codigo:C" + copy +
                             " sigue pendiente después de marcarse; espera para enviarse de nuevo";
    EXPECT_EQ(std::count(logged.begin(), logged.end(), line), 1) << line;
  }

  // Their wait over, the copies are posted once more, never twice in a row.
  now += 1min;
  const size_t before = service.Requests().size();
  Tick();
  RunEventsUntil([&] { return false; }, 500ms);
  const std::vector<std::string> again = postedSince(before);
  std::set<std::string> distinct(again.begin(), again.end());
  EXPECT_EQ(distinct.size(), again.size());
  EXPECT_FALSE(again.empty());
  for (const std::string& code : again) {
    EXPECT_LE(std::stoi(code.substr(1)), 11) << code;
  }
}

// The request body loses a code's line breaks and "&", so the service's echo is not the
// database's code: the echo finds the ticket that was sent, and that ticket's own code marks
// its row, also when two codes read alike once posted.
TEST_F(SyncCycle, MarksEachAcceptedTicketByTheCodeTheDatabaseHolds) {
  const std::string codes[] = {"L\r\n1", "A&B", "AB", "T\t2"};
  for (size_t i = 0; i < std::size(codes); ++i) {
    AddTicket(std::to_string(i + 1), codes[i], 0);
  }
  service.SetResponder(AcceptingAllBut);
  Start();
  Tick();

  for (const std::string& code : codes) {
    EXPECT_TRUE(pos.IsMarked(code)) << code;
  }
  // The service echoes each code as the folio too; the lines carry what it said.
  const std::vector<std::string> logged = Logged();
  EXPECT_EQ(std::count(logged.begin(), logged.end(),
                       "Se manda exitosamente el ticket folio:AB, codigo:AB"),
            2);
  EXPECT_EQ(std::count(logged.begin(), logged.end(),
                       "Se manda exitosamente el ticket folio:L1, codigo:L1"),
            1);
}

TEST_F(SyncCycle, ARefusedTicketIsPostedAgainAfterAWaitThatDoubles) {
  AddTicket("1", "A");
  service.SetDefault(Reply::Answer(Results({Result("0", "1", "A", "no")})));
  Start();
  const struct {
    std::chrono::seconds at; // since the first cycle
    bool posted;
  } ticks[] = {{0s, true},    {59s, false}, {60s, true},   {179s, false}, {180s, true},
               {419s, false}, {420s, true}, {899s, false}, {900s, true}};
  const auto start = now;
  for (const auto& tick : ticks) {
    SCOPED_TRACE(tick.at.count());
    now = start + tick.at;
    Tick();
    EXPECT_EQ(CodesInDocument(Bodies().back()),
              tick.posted ? std::vector<std::string>{"A"} : std::vector<std::string>{});
  }
  EXPECT_EQ(Logged().back(), std::string(Rejected) + "no folio:1 codigo:A");
}

// A ticket listed from a table its mark does not touch is accepted and "marked" on no row:
// it must not be posted every cycle and hold a place in every batch.
TEST_F(SyncCycle, AnAcceptedTicketWhoseMarkChangesNoRowWaitsAsideAndIsReportedOnce) {
  AddTicket("1", "A");
  AddTicket("2", "B");
  pos.Execute("create table cheques (codigo varchar(50))");
  pos.Execute("insert into cheques values ('B')");
  markStatement = u"update tickets set sincronizado = 1 where cfdi_codigo_unico = ?"
                  u" and cfdi_codigo_unico in (select codigo from cheques)";
  service.Script({Reply::Answer(Results({Result("1", "1", "A"), Result("1", "2", "B")})),
                  Reply::Answer(Results({})), Reply::Answer(Results({Result("1", "1", "A")}))});
  Start();
  Tick();
  const std::string nothingToMark = "El sistema de Facturación aceptó el ticket folio:1 codigo:A "
                                    "pero no se encontró registro que marcar";
  EXPECT_EQ(Logged(), (std::vector<std::string>{
                          "Se inicia sincronización de 2 tickets",
                          "Se manda exitosamente el ticket folio:1, codigo:A",
                          nothingToMark,
                          "Se manda exitosamente el ticket folio:2, codigo:B",
                      }));
  EXPECT_TRUE(pos.IsMarked("B"));

  Tick();
  EXPECT_EQ(CodesInDocument(Bodies().back()), std::vector<std::string>{});
  now += 1min;
  Tick();
  EXPECT_EQ(CodesInDocument(Bodies().back()), std::vector<std::string>{"A"});
  const std::vector<std::string> logged = Logged();
  EXPECT_EQ(std::count(logged.begin(), logged.end(), nothingToMark), 1);
  EXPECT_EQ(logged.back(), "Se manda exitosamente el ticket folio:1, codigo:A");
}

// Closing, or the session ending, while the marks of a reply wait on a lock: the window
// hides and the program ends only once every accepted ticket is marked and has its line, so
// that started again it posts none of them twice. Closing at any other moment ends at once.
TEST_F(SyncCycle, ACloseDuringTheMarksEndsOnceTheyAreDoneAndNothingIsPostedTwice) {
  std::vector<std::string> results;
  for (int i = 1; i <= 10; ++i) {
    AddTicket(std::to_string(i), "C" + std::to_string(i));
    results.push_back(Result("1", std::to_string(i), "C" + std::to_string(i)));
  }
  service.SetDefault(Reply::Answer(Results(results)));
  Start();
  bool endedIdle = false;
  EXPECT_FALSE(shell->RequestClose([&] { endedIdle = true; }));
  EXPECT_TRUE(endedIdle) << "no cycle: ends at once";

  window.Show();
  std::optional<PosDatabase::ExclusiveLock> lock;
  bool ended = false;
  bool endedWhileLocked = false;
  std::vector<std::string> loggedAtEnd;
  onStep = [&](Sync::CycleStep step) {
    if (step != Sync::CycleStep::Marking) {
      return;
    }
    lock.emplace(pos);
    QTimer::singleShot(100ms, [&] {
      EXPECT_TRUE(shell->RequestClose([&] {
        ended = true;
        endedWhileLocked = lock->Held();
        loggedAtEnd = Logged();
      }));
      EXPECT_FALSE(window.isVisible());
      EXPECT_FALSE(timer.Enabled());
    });
    QTimer::singleShot(1500ms, [&] { lock->Release(); });
  };
  shell->Timer1_Timer();
  ASSERT_TRUE(support::ProcessEventsUntil(
      pump, [&] { return ended; }, 60s));

  EXPECT_FALSE(endedWhileLocked);
  EXPECT_EQ(pos.MarkedCount(), 10);
  for (int i = 1; i <= 10; ++i) {
    const std::string line = "Se manda exitosamente el ticket folio:" + std::to_string(i) +
                             ", codigo:C" + std::to_string(i);
    EXPECT_NE(std::find(loggedAtEnd.begin(), loggedAtEnd.end(), line), loggedAtEnd.end()) << i;
  }

  onStep = nullptr;
  Start();
  Tick();
  ASSERT_EQ(Bodies().size(), 2u);
  EXPECT_TRUE(CodesInDocument(Bodies()[1]).empty()) << "started again, nothing is posted twice";
}

// A mark still held when the close's limit passes is left for the next start, which posts it
// again; the log says so before the program ends.
TEST_F(SyncCycle, ACloseThatOutlastsItsLimitSaysWhatIsLeftAndEnds) {
  AddTicket("1", "A");
  service.SetDefault(Reply::Answer(Results({Result("1", "1", "A")})));
  Start();
  shell->SetCloseWaitLimit(500ms);
  std::optional<PosDatabase::ExclusiveLock> lock;
  std::vector<std::string> loggedAtEnd;
  onStep = [&](Sync::CycleStep step) {
    if (step == Sync::CycleStep::Marking) {
      lock.emplace(pos);
      QTimer::singleShot(100ms, [&] { shell->RequestClose([&] { loggedAtEnd = Logged(); }); });
    }
  };
  shell->Timer1_Timer();
  ASSERT_TRUE(support::ProcessEventsUntil(
      pump, [&] { return !loggedAtEnd.empty(); }, 20s));

  EXPECT_EQ(loggedAtEnd.back(), "No fue posible terminar de marcar los tickets aceptados antes de "
                                "cerrar; los que falten se enviarán de nuevo al iniciar");
  EXPECT_EQ(std::count(loggedAtEnd.begin(), loggedAtEnd.end(),
                       "Se manda exitosamente el ticket folio:1, codigo:A"),
            0);
  lock->Release();
  ASSERT_TRUE(support::ProcessEventsUntil(pump, [this] { return !shell->CycleRunning(); }));
}

// A mark may fail because of the connection rather than the ticket; it is tried again on a
// new one. The trigger that refuses it lives only in the first connection.
TEST_F(SyncCycle, AMarkThatFailsOnceIsRetriedAfterTheConnectionIsReopened) {
  AddTicket("1", "A");
  service.Script({Reply::Answer(Results({Result("1", "1", "A")}))});
  Start();
  ASSERT_TRUE(OnWindowConnection<bool>([this](BaseDatos::Connection& connection) {
    return connection.OpenDatabase(u"(local)", FromUtf8(pos.Path()), u"", u"") &&
           connection.ExecuteStatement(u"create temp trigger refuse_once before update on"
                                       u" main.tickets begin select raise(abort,"
                                       u" 'marca rechazada'); end",
                                       {});
  }));
  Tick();

  const std::vector<std::string> logged = Logged();
  ASSERT_EQ(logged.size(), 3u);
  EXPECT_NE(logged[1].find("marca rechazada"), std::string::npos) << logged[1];
  EXPECT_EQ(logged[2], "Se manda exitosamente el ticket folio:1, codigo:A");
  EXPECT_TRUE(pos.IsMarked("A"));
}

// Five thousand tickets the service refused wait ahead of three good ones: the first cycle
// posts and marks the good ones.
TEST_F(SyncCycle, ThreeGoodTicketsBehindFiveThousandWaitingAreMarkedAtOnce) {
  pos.Execute("with recursive n(i) as (select 1 union all select i + 1 from n where i < 5000)"
              " insert into tickets (folio, fecha_corte, fecha_venta, cierre, importe_venta,"
              " impuesto, impuesto_porc, formapago, cfdi_codigo_unico, personas, mesa, mesero)"
              " select i, '2023-01-10', '2023-01-10 13:45:00', '2023-01-10 14:05:00', 116, 16,"
              " 0.16, '1', 'ESPERA-' || i, 2, '5', 'ANA' from n");
  for (int i = 1; i <= 5000; ++i) {
    waiting.PutAside(FromUtf8("CESPERA-" + std::to_string(i) + "|"),
                     Sync::WaitingTickets::Reason::Refused);
  }
  AddTicket("G1", "G1");
  AddTicket("G2", "G2");
  AddTicket("G3", "G3");
  service.Script({Reply::Answer(
      Results({Result("1", "G1", "G1"), Result("1", "G2", "G2"), Result("1", "G3", "G3")}))});
  Start();
  Tick();

  ASSERT_EQ(Bodies().size(), 1u);
  EXPECT_EQ(CodesInDocument(Bodies()[0]), (std::vector<std::string>{"G1", "G2", "G3"}));
  EXPECT_EQ(pos.MarkedCount(), 3);
}

// A log that cannot be written (here a folder in place of today's file) must not cost a
// mark; its lines reach the activity box and standard error at once, and the file, in order,
// once it can take them again.
TEST_F(SyncCycle, MarksWhenTheLogCannotBeWrittenAndShowsItsLinesElsewhere) {
  AddTicket("1", "A");
  AddTicket("2", "B");
  service.Script({Reply::Answer(Results({Result("1", "1", "A"), Result("1", "2", "B")}))});
  Start();
  std::filesystem::remove(log.TodayFile());
  std::filesystem::create_directory(log.TodayFile());
  testing::internal::CaptureStderr();
  Tick();
  const std::string errors = testing::internal::GetCapturedStderr();

  EXPECT_TRUE(pos.IsMarked("A"));
  EXPECT_TRUE(pos.IsMarked("B"));
  for (const char* line : {"Se inicia sincronización de 2 tickets",
                           "Se manda exitosamente el ticket folio:1, codigo:A",
                           "Se manda exitosamente el ticket folio:2, codigo:B"}) {
    SCOPED_TRACE(line);
    const std::string stamped = std::string("11/01/2023 10:00:00 ") + line;
    EXPECT_NE(errors.find(stamped + "\n"), std::string::npos) << errors;
    EXPECT_NE(window.ActivityText().find(FromUtf8(stamped)), Text::npos);
  }

  // The next line tries the file again, and brings the kept ones first.
  std::filesystem::remove(log.TodayFile());
  Log::WriteLog(u"de vuelta");
  EXPECT_EQ(
      Logged(),
      (std::vector<std::string>{
          "Se inicia sincronización de 2 tickets",
          "Se manda exitosamente el ticket folio:1, codigo:A",
          "Se manda exitosamente el ticket folio:2, codigo:B",
          "No fue posible leer la bitacora: Path/File access error: " + log.TodayFile().string(),
          "Bitacora no disponible del 11/01/2023 10:00:00 al 11/01/2023 10:00:00", "de vuelta"}));
}

TEST_F(SyncCycle, TheStatusLineCountsWhatWaitsAndNamesTheLastExchangeAndError) {
  for (const char* code : {"A", "B", "R1", "R2", "R3"}) {
    AddTicket(code, code);
  }
  service.SetResponder(AcceptingAllBut);
  Start();
  EXPECT_EQ(shell->StatusLineText(), u"Pendientes: sin contar aún");

  Tick();
  const Text refused = u"No fue posible sincronizar el ticket con el sistema de Facturación, por "
                       u"favor comuniquese con el proveedor. Error(201):rechazado";
  EXPECT_EQ(shell->StatusLineText(), u"Pendientes: 3   Último envío: 10:00:00   Último error: "
                                     u"10:00:00 " +
                                         refused.substr(0, 80));

  shell->cmdService_Click();
  EXPECT_TRUE(shell->StatusLineText().starts_with(u"Servicio detenido   Pendientes: 3   "));
}

// The cycle against the service behind a real TLS front (socat with a test authority made
// here, trusted through CertificadoRaiz).
class HttpsCycle : public SyncCycle {
protected:
  void StartBehind(const support::TlsFront& front, const std::string& root) {
    Start({{"URLFenquil", front.Url()}, {"CertificadoRaiz", root}});
  }

  support::TestAuthority authority;
};

TEST_F(HttpsCycle, MarksTheAcceptedTicketsWithEveryTextIntact) {
  AddTicket("1", "A");
  AddTicket("2", "B");
  PosDatabase::Item item;
  item.code = "A";
  item.name = "CHILE JALAPEÑO RELLENO 5€";
  pos.AddItem(item);
  // The wire carries Windows-1252: "demostración" in its bytes.
  const std::string response = Reply::HttpResponse(
      Results({Result("1", "1", "A"), Result("0", "2", "B", "rechazado en demostraci\xF3n")}));
  service.Script({Reply::Chunks({response.substr(0, 40), response.substr(40)})});
  support::TlsFront front(authority, support::TestAuthority::Certificate::Good, service.Port());
  ASSERT_TRUE(front.Ready());
  StartBehind(front, authority.RootFile().string());
  Tick();

  EXPECT_EQ(Logged(), (std::vector<std::string>{
                          "Se inicia sincronización de 2 tickets",
                          "Se manda exitosamente el ticket folio:1, codigo:A",
                          std::string(Rejected) + "rechazado en demostración folio:2 codigo:B",
                      }));
  EXPECT_TRUE(pos.IsMarked("A"));
  EXPECT_FALSE(pos.IsMarked("B"));
  ASSERT_EQ(Bodies().size(), 1u);
  EXPECT_NE(Bodies()[0].find("\"nombre\":\"CHILE JALAPEÑO RELLENO 5€\""), std::string::npos)
      << Bodies()[0];
}

// A refused certificate, or a root that cannot be read, is one line per cycle with its
// reason; nothing reaches the service and nothing is marked.
TEST_F(HttpsCycle, LogsWhyTheServerWasRefusedAndMarksNothing) {
  using Certificate = support::TestAuthority::Certificate;
  namespace TlsError = platform::TlsError;
  const struct {
    const char* name;
    Certificate certificate;
    std::string root;
    int16_t error;
  } rows[] = {
      {"another host's certificate", Certificate::OtherName, authority.RootFile().string(),
       TlsError::CertificateNameInvalid},
      {"expired certificate", Certificate::Expired, authority.RootFile().string(),
       TlsError::CertificateDateInvalid},
      {"unknown authority", Certificate::UnknownAuthority, authority.RootFile().string(),
       TlsError::AuthorityNotTrusted},
      {"root beside the program that is not there", Certificate::Good, "raiz-que-falta.pem",
       TlsError::RootFileUnreadable},
  };
  AddTicket("1", "A");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    support::TlsFront front(authority, row.certificate, service.Port());
    ASSERT_TRUE(front.Ready());
    StartBehind(front, row.root);
    const size_t before = Logged().size();
    Tick();
    Tick();

    const std::string refusal =
        "No fue posible conectar con el servidor: " + ToUtf8(TlsError::Description(row.error));
    const std::vector<std::string> logged = Logged();
    EXPECT_EQ(std::vector<std::string>(logged.begin() + static_cast<std::ptrdiff_t>(before),
                                       logged.end()),
              (std::vector<std::string>{"Se inicia sincronización de 1 tickets", refusal,
                                        "Se inicia sincronización de 1 tickets", refusal}));
    EXPECT_EQ(service.Connections(), 0u);
    EXPECT_FALSE(pos.IsMarked("A"));
  }
}

} // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  // The driver manager reads its configuration once per process, before the first
  // connection: "SQL Server" is the SQLite driver for this whole program.
  OdbcTestEnvironment::UseSqlServerDriver(OdbcTestEnvironment::Driver::SQLite);
  QApplication application(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
