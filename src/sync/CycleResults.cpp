#include "sync/CycleResults.h"

#include "base/NumberReading.h"
#include "base/RuntimeError.h"
#include "log/Log.h"
#include "sync/CycleDatabase.h"
#include "sync/WaitingTickets.h"
#include "json/JSON.h"

#include <limits>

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

// True when the ticket is marked now.
bool MarkAccepted(const Text& folio, const Text& code, const Text& listKey,
                  const ResultContext& context) {
  // The mark comes before the line, so that a log that cannot be written never costs a mark.
  const CycleDatabase::MarkResult marked = context.database.Mark(context.markStatement, code);
  Log::WriteLog(AcceptedLine + folio + u", codigo:" + code);
  switch (marked) {
  case CycleDatabase::MarkResult::Marked:
    context.waiting.Release(listKey);
    return true;
  case CycleDatabase::MarkResult::NothingMarked:
    // Listed but not markable (a ticket whose mark touches another table than the one it was
    // listed from): it would come back every cycle and take a place in every batch.
    if (context.waiting.PutAside(listKey, WaitingTickets::Reason::NothingToMark)) {
      Log::WriteLog(NothingToMarkLine + folio + u" codigo:" + code + NothingToMarkEnd);
    }
    return false;
  case CycleDatabase::MarkResult::Failed:
    // Pending still: the next cycle sends it again.
    Log::WriteLog(NotMarkedLine + folio + u" codigo:" + code);
    return false;
  }
  return false;
}

// True when the result marked its ticket.
bool ProcessResult(const Variant& element, const ResultContext& context) {
  std::shared_ptr<JSON::Dictionary> result = element.ObjectAs<JSON::Dictionary>();
  if (!result) {
    RaiseError(ErrorNumber::ObjectRequired);
  }
  const bool accepted = IsAccepted(*result);
  const Text folio = MemberText(*result, u"folio");
  const Text code = MemberText(*result, u"codigo");
  // Only a ticket of this request may be marked: a code the service names on its own could
  // mark a ticket that never reached it.
  const Text* listKey = context.sent.ListKeyOf(code);
  if (!listKey) {
    Log::WriteLog(ForeignResultLine + folio + u" codigo:" + code + ForeignResultEnd);
    return false;
  }
  if (!accepted) {
    Log::WriteLog(RejectedLine + MemberText(*result, u"mensaje") + u" folio:" + folio +
                  u" codigo:" + code);
    context.waiting.PutAside(*listKey, WaitingTickets::Reason::Refused);
    return false;
  }
  return MarkAccepted(folio, code, *listKey, context);
}

} // namespace

void RequestTickets::Add(const Text& code, const Text& listKey) {
  listKeys_.emplace(code, listKey);
}

const Text* RequestTickets::ListKeyOf(const Text& code) const {
  const auto found = listKeys_.find(code);
  return found == listKeys_.end() ? nullptr : &found->second;
}

int32_t ProcessResults(const ObjectRef& reply, const ResultContext& context) {
  // The count is held in 16 bits, as the results always were: more than 32767 results is an
  // overflow.
  if (auto list = std::dynamic_pointer_cast<JSON::List>(reply)) {
    if (list->Count() > std::numeric_limits<int16_t>::max()) {
      RaiseError(ErrorNumber::Overflow);
    }
    int32_t marked = 0;
    for (int32_t position = 1; position <= list->Count(); ++position) {
      marked += ProcessResult(list->Item(position), context) ? 1 : 0;
    }
    return marked;
  }
  // An object where the array of results was expected holds no result by position.
  auto object = std::dynamic_pointer_cast<JSON::Dictionary>(reply);
  if (object && object->Count() > 0) {
    RaiseError(ErrorNumber::ObjectRequired);
  }
  return 0;
}

} // namespace Sync
