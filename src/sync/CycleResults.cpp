#include "sync/CycleResults.h"

#include "base/NumberReading.h"
#include "base/RuntimeError.h"
#include "log/Log.h"
#include "sync/CycleDatabase.h"
#include "sync/WaitingTickets.h"
#include "json/JSON.h"

#include <limits>
#include <optional>
#include <utility>

namespace Sync {

namespace {

constexpr const char16_t* AcceptedLine = u"Se manda exitosamente el ticket folio:";
constexpr const char16_t* NotMarkedLine = u"No fue posible marcar ticket folio:";
constexpr const char16_t* NothingToMarkLine = u"El sistema de Facturación aceptó el ticket folio:";
constexpr const char16_t* NothingToMarkEnd = u" pero no se encontró registro que marcar";
constexpr const char16_t* RejectedLine =
    u"No fue posible sincronizar el ticket con el sistema de Facturación, por favor comuniquese con el proveedor. Error(201):";
constexpr const char16_t* ForeignResultLine = u"El resultado del ticket folio:";
constexpr const char16_t* ForeignResultEnd =
    u" no corresponde a ningún ticket enviado; no se marca";

// A member of a result as text: missing and JSON null give the empty text.
Text MemberText(const JSON::Dictionary& result, TextView name) {
  const Variant& value = result.Item(name);
  return value.IsNull() ? Text() : value.ToText();
}

// "exito" not zero means accepted. A JSON null here is an error: the service must say.
bool IsAccepted(const JSON::Dictionary& result) {
  return ReadNumber(result.Item(u"exito").ToText()) != 0;
}

// True when the ticket is marked now. The lines name the ticket by the service's echo of its
// code, the mark by the database's own.
bool MarkAccepted(const Text& folio, const Text& code, const SentTicket& ticket,
                  const ResultContext& context) {
  const Text& listKey = ticket.listKey;
  // The mark comes before the line, so that a log that cannot be written never costs a mark.
  const CycleDatabase::MarkResult marked =
      context.database.Mark(context.connection, context.markStatement, ticket.code);
  Log::WriteLog(AcceptedLine + folio + u", codigo:" + code);
  switch (marked) {
  case CycleDatabase::MarkResult::Marked:
    return true;
  case CycleDatabase::MarkResult::NothingMarked:
    // Listed but not markable (a ticket whose mark touches another table than the one it was
    // listed from): it would come back every cycle and take a place in every batch.
    if (context.waiting.PutAside(listKey, WaitingTickets::Reason::NothingToMark)) {
      Log::WriteLog(NothingToMarkLine + folio + u" codigo:" + code + NothingToMarkEnd);
    }
    return false;
  case CycleDatabase::MarkResult::Failed:
    // Pending still, and sent again once its wait is over: posted every cycle while its mark
    // keeps failing, it would only be accepted again and again.
    Log::WriteLog(NotMarkedLine + folio + u" codigo:" + code);
    context.waiting.PutAside(listKey, WaitingTickets::Reason::MarkFailed);
    return false;
  }
  return false;
}

// The list key of the ticket the result marked, if it marked one.
std::optional<Text> ProcessResult(const Variant& element, const ResultContext& context) {
  std::shared_ptr<JSON::Dictionary> result = element.ObjectAs<JSON::Dictionary>();
  if (!result) {
    RaiseError(ErrorNumber::ObjectRequired);
  }
  const bool accepted = IsAccepted(*result);
  const Text folio = MemberText(*result, u"folio");
  const Text code = MemberText(*result, u"codigo");
  // Only a ticket of this request may be marked: a code the service names on its own could
  // mark a ticket that never reached it.
  const std::optional<SentTicket> ticket = context.sent.Match(code);
  if (!ticket) {
    Log::WriteLog(ForeignResultLine + folio + u" codigo:" + code + ForeignResultEnd);
    return std::nullopt;
  }
  if (!accepted) {
    Log::WriteLog(RejectedLine + MemberText(*result, u"mensaje") + u" folio:" + folio +
                  u" codigo:" + code);
    context.waiting.PutAside(ticket->listKey, WaitingTickets::Reason::Refused);
    return std::nullopt;
  }
  if (!MarkAccepted(folio, code, *ticket, context)) {
    return std::nullopt;
  }
  return ticket->listKey;
}

} // namespace

void RequestTickets::Add(const Text& code, const Text& listKey) {
  tickets_[CodeAsPosted(code)].push_back({code, listKey});
}

std::optional<SentTicket> RequestTickets::Match(const Text& echoedCode) {
  const auto found = tickets_.find(echoedCode);
  if (found == tickets_.end()) {
    return std::nullopt;
  }
  std::deque<SentTicket>& alike = found->second;
  SentTicket ticket = alike.front();
  if (alike.size() > 1) {
    alike.pop_front();
  }
  return ticket;
}

Text RequestTickets::CodeAsPosted(const Text& code) {
  Text posted;
  posted.reserve(code.size());
  for (char16_t c : code) {
    if (c != u'\r' && c != u'\n' && c != u'&') {
      posted += c;
    }
  }
  return posted;
}

std::unordered_set<Text> ProcessResults(const ObjectRef& reply, const ResultContext& context) {
  // The count is held in 16 bits, as the results always were: more than 32767 results is an
  // overflow.
  if (auto list = std::dynamic_pointer_cast<JSON::List>(reply)) {
    if (list->Count() > std::numeric_limits<int16_t>::max()) {
      RaiseError(ErrorNumber::Overflow);
    }
    std::unordered_set<Text> marked;
    for (int32_t position = 1; position <= list->Count(); ++position) {
      if (std::optional<Text> key = ProcessResult(list->Item(position), context)) {
        marked.insert(std::move(*key));
      }
      if (context.resultDone) {
        context.resultDone();
      }
    }
    return marked;
  }
  // An object where the array of results was expected holds no result by position.
  auto object = std::dynamic_pointer_cast<JSON::Dictionary>(reply);
  if (object && object->Count() > 0) {
    RaiseError(ErrorNumber::ObjectRequired);
  }
  return {};
}

} // namespace Sync
