#pragma once

#include "base/Text.h"
#include "base/Variant.h"
#include "db/BaseDatos.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace Sync {

class CycleDatabase;
class WaitingTickets;

// A ticket as it went into a request: the code the database knows it by, which its mark
// uses, and the list key under which it waits aside (WaitingTickets).
struct SentTicket {
  Text code;
  Text listKey;
};

// The tickets of one request, by the code the service knows each by. That is the code as
// posted, which the request body stripped of line breaks and "&": the service's echo of it
// finds the ticket, whose own code then marks the row.
class RequestTickets {
public:
  void Add(const Text& code, const Text& listKey);
  // The ticket the service calls by this code; nothing when no ticket of the request goes by
  // it. Two codes that read alike once posted ("A&B", "AB") are matched in the order they
  // were sent, one result each; the last of them also answers any further result under that
  // code, as a single ticket answers a result repeated.
  std::optional<SentTicket> Match(const Text& echoedCode);

  // A code as the service sees it: the request body has no line break and no "&" in it.
  static Text CodeAsPosted(const Text& code);

private:
  std::unordered_map<Text, std::deque<SentTicket>> tickets_;
};

// What processing the results of one reply needs besides the reply. It runs on the
// database's worker, as one job.
struct ResultContext {
  const Text& markStatement;
  RequestTickets& sent;
  WaitingTickets& waiting;
  CycleDatabase& database;
  BaseDatos::Connection& connection;
  // Told after each result, so that its lines are written while the next one is marked.
  std::function<void()> resultDone = {};
};

// Processes the results of the reply in order: an accepted ticket is marked and then logged;
// a refused one, one whose mark changed no row and one whose mark failed also after a reopen
// wait aside; a result that names no ticket of the request marks nothing. Raises what the
// reply's form calls for: a JSON null in "exito", a result that is not an object, more than
// 32767 results. Returns the list keys of the tickets it marked; their waits are kept until
// the next list shows whether the mark took them off it.
std::unordered_set<Text> ProcessResults(const ObjectRef& reply, const ResultContext& context);

} // namespace Sync
