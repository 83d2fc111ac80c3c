#include "sync/SyncCycle.h"

#include "base/NumberReading.h"
#include "base/NumberText.h"
#include "base/Rounding.h"
#include "base/RuntimeError.h"
#include "db/BaseDatos.h"
#include "db/Recordset.h"
#include "http/ConexionHttp.h"
#include "log/Log.h"
#include "sync/RequestBody.h"
#include "sync/TicketDocument.h"
#include "json/JSON.h"
#include "json/JsonNode.h"

#include <limits>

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
constexpr const char16_t* UnreadableReplyLine =
    u"No fue posible entender la respuesta del servidor: ";
constexpr const char16_t* AcceptedLine = u"Se manda exitosamente el ticket folio:";
constexpr const char16_t* NotMarkedLine = u"No fue posible marcar ticket folio:";
constexpr const char16_t* RejectedLine =
    u"No fue posible sincronizar el ticket con el sistema de Facturación, por favor comuniquese con el proveedor. Error(201):";

// A failed command closes the database connection, so that a broken link heals. Inside a
// cycle the connection is opened again before the next command, so that one ticket whose
// item query or mark fails for a reason of its own (a trigger, a constraint, a bad row) does
// not hold back the tickets after it. A reopen is tried once per cycle: when the database
// itself is gone, the remaining commands are not each made to wait for it.
class CycleDatabase {
public:
  explicit CycleDatabase(const Settings& settings) : settings_(settings) {}

  bool Usable() {
    if (BaseDatos::CreateDbConnection().State() == BaseDatos::ObjectState::Open) {
      return true;
    }
    if (reopenFailed_) {
      return false;
    }
    BaseDatos::DbConnected = BaseDatos::OpenDatabase(settings_.ServerDB, settings_.NameDB,
                                                     settings_.UserDB, settings_.PwdDB);
    reopenFailed_ = !BaseDatos::DbConnected;
    return BaseDatos::DbConnected;
  }

private:
  const Settings& settings_;
  bool reopenFailed_ = false;
};

// A member of a result as text: missing and JSON null give the empty text.
Text MemberText(const JSON::Dictionary& result, TextView name) {
  const Variant& value = result.Item(name);
  return value.IsNull() ? Text() : value.ToText();
}

// "exito" not zero means accepted. A JSON null here is an error: the service must say.
bool IsAccepted(const JSON::Dictionary& result) {
  return ReadNumber(result.Item(u"exito").ToText()) != 0;
}

void ProcessResult(const Variant& element, const Text& markStatement, CycleDatabase& database,
                   SyncCycleResult& cycle) {
  std::shared_ptr<JSON::Dictionary> result = element.ObjectAs<JSON::Dictionary>();
  if (!result) {
    RaiseError(ErrorNumber::ObjectRequired);
  }
  if (!IsAccepted(*result)) {
    Log::WriteLog(RejectedLine + MemberText(*result, u"mensaje"));
    return;
  }
  Text folio = MemberText(*result, u"folio");
  Text code = MemberText(*result, u"codigo");
  Log::WriteLog(AcceptedLine + folio + u", codigo:" + code);
  if (!database.Usable() || !BaseDatos::ExecuteStatement(markStatement, {code})) {
    Log::WriteLog(NotMarkedLine + folio + u" codigo:" + code);
    return;
  }
  ++cycle.marked;
}

// The results of the reply, in order. The count is held in 16 bits, as the results always
// were: more than 32767 results is an overflow.
void ProcessResults(const ObjectRef& reply, const Text& markStatement, CycleDatabase& database,
                    SyncCycleResult& cycle) {
  if (auto list = std::dynamic_pointer_cast<JSON::List>(reply)) {
    if (list->Count() > std::numeric_limits<int16_t>::max()) {
      RaiseError(ErrorNumber::Overflow);
    }
    for (int32_t position = 1; position <= list->Count(); ++position) {
      ProcessResult(list->Item(position), markStatement, database, cycle);
    }
    return;
  }
  // An object where the array of results was expected holds no result by position.
  auto object = std::dynamic_pointer_cast<JSON::Dictionary>(reply);
  if (object && object->Count() > 0) {
    RaiseError(ErrorNumber::ObjectRequired);
  }
}

// Why an exchange brought back nothing usable: the socket error that ended it, or else
// what the server said instead of a result array, so the operator can tell a time-out
// from an error page from a silent server.
void LogNothingUsable() {
  using namespace ConexionHttp;
  if (SocketErrorNumber != 0) {
    Log::WriteLog(NothingSentLine + ReplyText);
    return;
  }
  if (ReceivedStatusLine.empty() && ReceivedBodyStart.empty()) {
    Log::WriteLog(NoAnswerLine);
    return;
  }
  Log::WriteLog(NoResultsLine + ReceivedStatusLine + NoResultsBody + ReceivedBodyStart);
}

// Reads the pending tickets, posts them and processes the service's answer. Returns when
// the activity box is due for its reload.
void PostPendingTickets(const SyncCycleEnvironment& environment, CycleDatabase& database,
                        SyncCycleResult& cycle) {
  const Settings& settings = environment.settings;
  std::unique_ptr<Recordset> tickets =
      BaseDatos::OpenRecordset(environment.ticketListQuery, {}, BaseDatos::CursorType::Static,
                               BaseDatos::LockType::Optimistic);
  if (!tickets) {
    RaiseError(ErrorNumber::ObjectNotSet); // the driver's errors are in the log already
  }
  cycle.listed = tickets->RecordCount();
  if (tickets->RecordCount() > 0) {
    Log::WriteLog(StartLine + IntegerText(tickets->RecordCount()) + u" tickets");
  }
  SyncDocument document = NewSyncDocument();
  while (!tickets->Eof()) {
    // Nothing is posted without a database to mark the accepted tickets in: they would be
    // accepted and stay pending, and come back as duplicates.
    if (!database.Usable()) {
      return;
    }
    AppendPendingTicket(*document.tickets, *tickets, settings, environment.itemQuery);
    tickets->MoveNext();
  }
  Text fields = BuildRequestBody(*document.root);

  if (!ConexionHttp::HttpConnect(environment.winsock, environment.pump, settings.URLFenquil,
                                 environment.connectTimeLimit)) {
    Log::WriteLog(NoConnectionLine + ConexionHttp::ReplyText);
    return;
  }
  Text reply =
      ConexionHttp::HttpSendRequest(environment.winsock, environment.pump, settings.URLFenquil,
                                    fields, u"POST", environment.replyTimeLimit);
  if (reply.empty()) {
    LogNothingUsable();
    return;
  }
  ObjectRef results = JSON::ParseJsonText(reply);
  if (!results) {
    Log::WriteLog(UnreadableReplyLine + JSON::JsonErrorText());
    return;
  }
  cycle.resultsRead = true;
  ProcessResults(results, environment.markStatement, database, cycle);
}

// The pending tickets, after this cycle's marks. A query that fails has logged the driver's
// errors; the count is then unknown rather than an error of the cycle.
void CountPendingTickets(const Text& query, CycleDatabase& database, SyncCycleResult& cycle) {
  if (query.empty()) {
    return;
  }
  std::unique_ptr<Recordset> count;
  if (database.Usable()) {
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
  const bool connected = database.Usable();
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
