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
#include <unordered_set>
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
constexpr const char16_t* ListedAfterMarkLine = u"El ticket folio:";
constexpr const char16_t* ListedAfterMarkEnd =
    u" sigue pendiente después de marcarse; espera para enviarse de nuevo";

void EnterStep(const SyncCycleEnvironment& environment, CycleStep step) {
  if (environment.enterStep) {
    environment.enterStep(step);
  }
}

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

// One batch of pending tickets: new ones first, then due retries (ListTicketBatch).
std::unique_ptr<Recordset> ListPendingTickets(const SyncCycleEnvironment& environment) {
  std::unique_ptr<Recordset> tickets =
      ListTicketBatch(environment.ticketList, environment.waitingTickets);
  if (!tickets) {
    RaiseError(ErrorNumber::ObjectNotSet); // the driver's errors are in the log already
  }
  return tickets;
}

// A ticket whose mark changed its row in the previous cycle and that the list still gives:
// posting it now would post it back to back, every cycle. It waits aside as a ticket whose
// mark changed nothing does, said once.
void PutAsideListedAfterMark(const Recordset& ticketRow, const Text& listKey,
                             WaitingTickets& waiting) {
  if (waiting.PutAside(listKey, WaitingTickets::Reason::ListedAfterMark)) {
    const Variant& code = ticketRow.Field(u"cfdi_codigo_unico");
    Log::WriteLog(ListedAfterMarkLine + ticketRow.Field(u"folio").ToText() + u" codigo:" +
                  (code.IsNull() ? Text() : code.ToText()) + ListedAfterMarkEnd);
  }
}

// The tickets marked in the previous cycle that the list no longer gives went through: their
// waits, kept until now in case they came back, end.
void ReleaseMarkedAndGone(const std::unordered_set<Text>& markedLastCycle,
                          const std::unordered_set<Text>& listed, WaitingTickets& waiting) {
  for (const Text& key : markedLastCycle) {
    if (!listed.contains(key)) {
      waiting.Release(key);
    }
  }
}

// Reads the pending tickets, posts them and processes the service's answer. Returns when
// the activity box is due for its reload.
void PostPendingTickets(const SyncCycleEnvironment& environment, CycleDatabase& database,
                        SyncCycleResult& cycle) {
  const Settings& settings = environment.settings;
  WaitingTickets& waiting = environment.waitingTickets;
  EnterStep(environment, CycleStep::ListingTickets);
  std::unique_ptr<Recordset> tickets = ListPendingTickets(environment);
  cycle.listed = tickets->RecordCount();
  SyncDocument document = NewSyncDocument();
  RequestTickets sent;
  std::unordered_set<Text> listed;
  while (!tickets->Eof()) {
    // Nothing is posted without a database to mark the accepted tickets in: they would be
    // accepted and stay pending, and come back as duplicates.
    if (!database.OpenIfClosed()) {
      return;
    }
    const Text listKey = tickets->Field(ListKeyColumn).ToText();
    listed.insert(listKey);
    if (environment.markedLastCycle.contains(listKey)) {
      PutAsideListedAfterMark(*tickets, listKey, waiting);
    } else if (!waiting.IsWaiting(listKey)) {
      std::optional<Text> code =
          AppendPendingTicket(*document.tickets, *tickets, settings, environment.itemQuery);
      if (code) {
        sent.Add(*code, listKey);
        cycle.postedKeys.push_back(listKey);
      } else {
        waiting.PutAside(listKey, WaitingTickets::Reason::NotBuilt);
      }
    }
    tickets->MoveNext();
  }
  ReleaseMarkedAndGone(environment.markedLastCycle, listed, waiting);
  if (document.tickets->Count() > 0) {
    Log::WriteLog(StartLine + IntegerText(document.tickets->Count()) + u" tickets");
  }
  Text fields = BuildRequestBody(*document.root);
  EnterStep(environment, CycleStep::Posting);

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
  EnterStep(environment, CycleStep::Marking);
  cycle.markedKeys = ProcessResults(results, {.markStatement = environment.markStatement,
                                              .sent = sent,
                                              .waiting = waiting,
                                              .database = database});
  cycle.marked = static_cast<int32_t>(cycle.markedKeys.size());
}

// The pending tickets, after this cycle's marks. A query that fails has logged the driver's
// errors; the count is then unknown rather than an error of the cycle.
void CountPendingTickets(const SyncCycleEnvironment& environment, CycleDatabase& database,
                         SyncCycleResult& cycle) {
  const Text& query = environment.pendingCountQuery;
  if (query.empty()) {
    return;
  }
  EnterStep(environment, CycleStep::Counting);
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

Text CycleStepName(CycleStep step) {
  switch (step) {
  case CycleStep::OpeningDatabase:
    return u"abriendo la base de datos";
  case CycleStep::ListingTickets:
    return u"leyendo tickets";
  case CycleStep::Posting:
    return u"enviando al servicio";
  case CycleStep::Marking:
    return u"marcando tickets";
  case CycleStep::Counting:
    return u"contando pendientes";
  }
  return Text();
}

SyncCycleResult RunSyncCycle(const SyncCycleEnvironment& environment) {
  SyncCycleResult cycle;
  // The database is opened even while the service is switched off, so that it is ready
  // when the operator switches it on.
  EnterStep(environment, CycleStep::OpeningDatabase);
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
  if (!environment.ticketList.query.empty()) {
    PostPendingTickets(environment, database, cycle);
    CountPendingTickets(environment, database, cycle);
  }
  environment.reloadActivityBox();
  return cycle;
}

} // namespace Sync
