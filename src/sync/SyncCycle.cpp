#include "sync/SyncCycle.h"

#include "base/NumberReading.h"
#include "base/NumberText.h"
#include "base/Rounding.h"
#include "base/RuntimeError.h"
#include "db/BaseDatos.h"
#include "db/Database.h"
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
std::unique_ptr<Recordset> ListPendingTickets(const SyncCycleEnvironment& environment,
                                              BaseDatos::Connection& connection) {
  std::unique_ptr<Recordset> tickets =
      ListTicketBatch(connection, environment.ticketList, environment.waitingTickets);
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

// One batch as it goes to the service.
struct ListedBatch {
  int32_t listed = 0;
  SyncDocument document = NewSyncDocument();
  RequestTickets sent;
  std::vector<Text> postedKeys;
  // The database was lost on the way and could not be opened again: nothing is posted.
  bool databaseLost = false;
};

// Reads the pending tickets and builds their document, with every ticket's items: one job of
// the database's worker.
ListedBatch ListAndBuild(const SyncCycleEnvironment& environment, CycleDatabase& database,
                         BaseDatos::Connection& connection) {
  WaitingTickets& waiting = environment.waitingTickets;
  ListedBatch batch;
  std::unique_ptr<Recordset> tickets = ListPendingTickets(environment, connection);
  batch.listed = tickets->RecordCount();
  std::unordered_set<Text> listed;
  while (!tickets->Eof()) {
    // Nothing is posted without a database to mark the accepted tickets in: they would be
    // accepted and stay pending, and come back as duplicates.
    if (!database.OpenIfClosed(connection)) {
      batch.databaseLost = true;
      return batch;
    }
    const Text listKey = tickets->Field(ListKeyColumn).ToText();
    listed.insert(listKey);
    if (environment.markedLastCycle.contains(listKey)) {
      PutAsideListedAfterMark(*tickets, listKey, waiting);
    } else if (!waiting.IsWaiting(listKey)) {
      std::optional<Text> code =
          AppendPendingTicket(*batch.document.tickets, *tickets, environment.settings,
                              environment.itemQuery, connection);
      if (code) {
        batch.sent.Add(*code, listKey);
        batch.postedKeys.push_back(listKey);
      } else {
        waiting.PutAside(listKey, WaitingTickets::Reason::NotBuilt);
      }
    }
    tickets->MoveNext();
  }
  ReleaseMarkedAndGone(environment.markedLastCycle, listed, waiting);
  return batch;
}

// The exchange with the service, from the connection to the end of the reply. What it sends
// is read when the exchange starts, at the co_await.
auto Exchange(const SyncCycleEnvironment& environment, const Text& fields) {
  return AwaitCallback<ConexionHttp::HttpResult>([&environment, &fields](auto resume) {
    const Settings& settings = environment.settings;
    environment.http.Exchange({.url = settings.URLFenquil,
                               .fields = fields,
                               .method = u"POST",
                               .connectLimit = environment.connectTimeLimit,
                               .replyLimit = environment.replyTimeLimit,
                               .extraRootFile = settings.CertificadoRaiz},
                              [resume](const ConexionHttp::HttpResult& result) { resume(result); });
  });
}

// Reads the pending tickets, posts them and processes the service's answer.
Task<bool> PostPendingTickets(const SyncCycleEnvironment& environment, CycleDatabase& database,
                              SyncCycleResult& cycle) {
  EnterStep(environment, CycleStep::ListingTickets);
  ListedBatch batch = co_await environment.database.Run<ListedBatch>(
      [&environment, &database](Database::JobContext& job) {
        return ListAndBuild(environment, database, job.connection);
      });
  cycle.listed = batch.listed;
  if (batch.databaseLost) {
    co_return false;
  }
  cycle.postedKeys = std::move(batch.postedKeys);
  if (batch.document.tickets->Count() > 0) {
    Log::WriteLog(StartLine + IntegerText(batch.document.tickets->Count()) + u" tickets");
  }
  const Text fields = BuildRequestBody(*batch.document.root);
  EnterStep(environment, CycleStep::Posting);

  const ConexionHttp::HttpResult exchange = co_await Exchange(environment, fields);
  if (!exchange.connected) {
    Log::WriteLog(NoConnectionLine + exchange.socketErrorText);
    co_return false;
  }
  if (exchange.Outcome() != ConexionHttp::ReplyOutcome::Results) {
    LogNothingUsable(exchange);
    co_return false;
  }
  const Text reply = exchange.Results();
  ObjectRef results = JSON::ParseJsonText(reply);
  if (!results) {
    Log::WriteLog(UnreadableReplyLine + JSON::JsonErrorText());
    co_return false;
  }
  cycle.resultsRead = true;
  EnterStep(environment, CycleStep::Marking);
  cycle.markedKeys = co_await environment.database.Run<std::unordered_set<Text>>(
      [&environment, &database, &batch, &results](Database::JobContext& job) {
        return ProcessResults(results, {.markStatement = environment.markStatement,
                                        .sent = batch.sent,
                                        .waiting = environment.waitingTickets,
                                        .database = database,
                                        .connection = job.connection,
                                        .resultDone = job.writeLinesSoFar});
      });
  cycle.marked = static_cast<int32_t>(cycle.markedKeys.size());
  co_return true;
}

// The pending tickets, after this cycle's marks. A query that fails has logged the driver's
// errors; the count is then unknown rather than an error of the cycle.
Task<bool> CountPendingTickets(const SyncCycleEnvironment& environment, CycleDatabase& database,
                               SyncCycleResult& cycle) {
  const Text& query = environment.pendingCountQuery;
  if (query.empty()) {
    co_return false;
  }
  EnterStep(environment, CycleStep::Counting);
  const std::optional<int32_t> pending = co_await environment.database.Run<std::optional<int32_t>>(
      [&query, &database](Database::JobContext& job) -> std::optional<int32_t> {
        std::unique_ptr<Recordset> count;
        if (database.OpenIfClosed(job.connection)) {
          count = job.connection.OpenRecordset(query, {}, BaseDatos::CursorType::Static,
                                               BaseDatos::LockType::Optimistic);
        }
        if (!count || count->Eof()) {
          return std::nullopt;
        }
        return RoundToInt32(ReadNumber(count->Field(PendingCountColumn).ToText()));
      });
  if (!pending) {
    cycle.pendingCount = SyncCycleResult::Count::Unreadable;
    co_return false;
  }
  cycle.pendingCount = SyncCycleResult::Count::Taken;
  cycle.pending = *pending;
  co_return true;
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

Task<SyncCycleResult> RunSyncCycle(SyncCycleEnvironment environment) {
  SyncCycleResult cycle;
  // The database is opened even while the service is switched off, so that it is ready
  // when the operator switches it on.
  EnterStep(environment, CycleStep::OpeningDatabase);
  const Settings& settings = environment.settings;
  const bool connected = co_await environment.database.OpenIfClosed(
      settings.ServerDB, settings.NameDB, settings.UserDB, settings.PwdDB);
  CycleDatabase database(settings, connected);
  if (!environment.serviceActive) {
    co_return cycle;
  }
  if (!connected) {
    if (!environment.pendingCountQuery.empty()) {
      cycle.pendingCount = SyncCycleResult::Count::Unreadable;
    }
    co_return cycle;
  }
  if (!environment.ticketList.query.empty()) {
    co_await PostPendingTickets(environment, database, cycle);
    co_await CountPendingTickets(environment, database, cycle);
  }
  environment.reloadActivityBox();
  co_return cycle;
}

} // namespace Sync
