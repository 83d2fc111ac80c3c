#include "sync/SyncCycle.h"

#include "base/NumberReading.h"
#include "base/NumberText.h"
#include "base/Rounding.h"
#include "base/RuntimeError.h"
#include "db/BaseDatos.h"
#include "db/Recordset.h"
#include "http/ConexionHttp.h"
#include "log/Log.h"
#include "sync/CycleDatabase.h"
#include "sync/CycleResults.h"
#include "sync/RequestBody.h"
#include "sync/TicketDocument.h"
#include "sync/WaitingTickets.h"
#include "json/JSON.h"
#include "json/JsonNode.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace Sync {

namespace {

// The one column of the pending-count queries.
constexpr const char16_t* PendingCountColumn = u"pendientes";
constexpr const char16_t* StartLine = u"Se inicia sincronización de ";
constexpr const char16_t* NoConnectionLine = u"No fue posible conectar con el servidor: ";
constexpr const char16_t* NothingSentLine = u"No fue posible enviar datos: ";
constexpr const char16_t* NoResultsLine =
    u"No fue posible enviar datos: el servidor respondió sin resultados, estado:";
constexpr const char16_t* NoResultsBody = u" contenido:";
constexpr const char16_t* NoAnswerLine =
    u"No fue posible enviar datos: el servidor cerró la conexión sin responder";
constexpr const char16_t* CutOffLine =
    u"No fue posible enviar datos: la respuesta del servidor llegó incompleta, estado:";
// How much of a reply's body the log line shows.
constexpr size_t LoggedBodyLength = 200;
constexpr const char16_t* UnreadableReplyLine =
    u"No fue posible entender la respuesta del servidor: ";

// Why an exchange brought back no results to use: the socket error that ended it, or else
// what the server said instead of a whole results array, so the operator can tell a
// time-out from an error page from a cut reply from a silent server.
void LogNothingUsable(const ConexionHttp::HttpResult& exchange) {
  using ConexionHttp::ReplyOutcome;
  switch (exchange.Outcome()) {
  case ReplyOutcome::SocketError:
    Log::WriteLog(NothingSentLine + exchange.socketErrorText);
    return;
  case ReplyOutcome::NoAnswer:
    Log::WriteLog(NoAnswerLine);
    return;
  case ReplyOutcome::CutOff:
    Log::WriteLog(CutOffLine + exchange.statusLine);
    return;
  case ReplyOutcome::NotSuccess:
  case ReplyOutcome::NoResults:
  case ReplyOutcome::Results: // not met: the cycle reads those results
    Log::WriteLog(NoResultsLine + exchange.statusLine + NoResultsBody +
                  exchange.BodyStart(LoggedBodyLength));
    return;
  }
}

// The value the ticket-list query compares with the waiting tickets: the ticket's code, or
// its folio when it has no code (the code the cycle composes for it is not in the database).
Text ListKey(const Recordset& ticketRow) {
  for (const char16_t* column : {u"cfdi_codigo_unico", u"folio"}) {
    const Variant& value = ticketRow.Field(column);
    if (!value.IsNull()) {
      return value.ToText();
    }
  }
  return Text();
}

// A code as the service sees it: the request body has no line break and no "&" in it.
Text CodeAsPosted(const Text& code) {
  Text posted;
  posted.reserve(code.size());
  for (char16_t c : code) {
    if (c != u'\r' && c != u'\n' && c != u'&') {
      posted += c;
    }
  }
  return posted;
}

// The pending tickets, without those that wait aside: every "?" of the list query takes the
// waiting tickets' keys.
std::unique_ptr<Recordset> ListPendingTickets(const SyncCycleEnvironment& environment) {
  const Text& query = environment.ticketListQuery;
  const size_t markers = static_cast<size_t>(std::count(query.begin(), query.end(), u'?'));
  std::unique_ptr<Recordset> tickets = BaseDatos::OpenRecordset(
      query, std::vector<Text>(markers, environment.waitingTickets.ListParameter()),
      BaseDatos::CursorType::Static, BaseDatos::LockType::Optimistic);
  if (!tickets) {
    RaiseError(ErrorNumber::ObjectNotSet); // the driver's errors are in the log already
  }
  return tickets;
}

// Reads the pending tickets, posts them and processes the service's answer. Returns when
// the activity box is due for its reload.
void PostPendingTickets(const SyncCycleEnvironment& environment, CycleDatabase& database,
                        SyncCycleResult& cycle) {
  const Settings& settings = environment.settings;
  WaitingTickets& waiting = environment.waitingTickets;
  std::unique_ptr<Recordset> tickets = ListPendingTickets(environment);
  cycle.listed = tickets->RecordCount();
  SyncDocument document = NewSyncDocument();
  RequestTickets sent;
  while (!tickets->Eof()) {
    // Nothing is posted without a database to mark the accepted tickets in: they would be
    // accepted and stay pending, and come back as duplicates.
    if (!database.OpenIfClosed()) {
      return;
    }
    const Text listKey = ListKey(*tickets);
    // A key the list query cannot leave out (ListParameter) is left out here.
    if (!waiting.IsWaiting(listKey)) {
      std::optional<Text> code =
          AppendPendingTicket(*document.tickets, *tickets, settings, environment.itemQuery);
      if (code) {
        sent.Add(CodeAsPosted(*code), listKey);
      } else {
        waiting.PutAside(listKey, WaitingTickets::Reason::NotBuilt);
      }
    }
    tickets->MoveNext();
  }
  if (document.tickets->Count() > 0) {
    Log::WriteLog(StartLine + IntegerText(document.tickets->Count()) + u" tickets");
  }
  Text fields = BuildRequestBody(*document.root);

  const ConexionHttp::HttpResult exchange = ConexionHttp::HttpExchange(
      environment.winsock, environment.pump, settings.URLFenquil, fields, u"POST",
      environment.connectTimeLimit, environment.replyTimeLimit, settings.CertificadoRaiz);
  if (!exchange.connected) {
    Log::WriteLog(NoConnectionLine + exchange.socketErrorText);
    return;
  }
  if (exchange.Outcome() != ConexionHttp::ReplyOutcome::Results) {
    LogNothingUsable(exchange);
    return;
  }
  const Text reply = exchange.Results();
  ObjectRef results = JSON::ParseJsonText(reply);
  if (!results) {
    Log::WriteLog(UnreadableReplyLine + JSON::JsonErrorText());
    return;
  }
  cycle.resultsRead = true;
  cycle.marked = ProcessResults(results, {.markStatement = environment.markStatement,
                                          .sent = sent,
                                          .waiting = waiting,
                                          .database = database});
}

// The pending tickets, after this cycle's marks. A query that fails has logged the driver's
// errors; the count is then unknown rather than an error of the cycle.
void CountPendingTickets(const Text& query, CycleDatabase& database, SyncCycleResult& cycle) {
  if (query.empty()) {
    return;
  }
  std::unique_ptr<Recordset> count;
  if (database.OpenIfClosed()) {
    count = BaseDatos::OpenRecordset(query, {}, BaseDatos::CursorType::Static,
                                     BaseDatos::LockType::Optimistic);
  }
  if (!count || count->Eof()) {
    cycle.pendingCount = SyncCycleResult::Count::Unreadable;
    return;
  }
  cycle.pendingCount = SyncCycleResult::Count::Taken;
  cycle.pending = RoundToInt32(ReadNumber(count->Field(PendingCountColumn).ToText()));
}

} // namespace

SyncCycleResult RunSyncCycle(const SyncCycleEnvironment& environment) {
  SyncCycleResult cycle;
  // The database is opened even while the service is switched off, so that it is ready
  // when the operator switches it on.
  CycleDatabase database(environment.settings);
  const bool connected = database.OpenIfClosed();
  if (!environment.serviceActive) {
    return cycle;
  }
  if (!connected) {
    if (!environment.pendingCountQuery.empty()) {
      cycle.pendingCount = SyncCycleResult::Count::Unreadable;
    }
    return cycle;
  }
  if (!environment.ticketListQuery.empty()) {
    PostPendingTickets(environment, database, cycle);
    CountPendingTickets(environment.pendingCountQuery, database, cycle);
  }
  environment.reloadActivityBox();
  return cycle;
}

} // namespace Sync
