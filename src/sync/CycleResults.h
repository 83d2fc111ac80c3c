#pragma once

#include "base/Text.h"
#include "base/Variant.h"

#include <cstdint>
#include <unordered_map>
#include <unordered_set>

namespace Sync {

class CycleDatabase;
class WaitingTickets;

// The tickets of one request, by the code the service knows each by, with the list key under
// which the ticket waits aside (WaitingTickets).
class RequestTickets {
public:
  void Add(const Text& code, const Text& listKey);
  // The list key of the ticket the service calls by this code; nullptr when no ticket of the
  // request goes by it.
  const Text* ListKeyOf(const Text& code) const;

private:
  std::unordered_map<Text, Text> listKeys_;
};

// What processing the results of one reply needs besides the reply.
struct ResultContext {
  const Text& markStatement;
  const RequestTickets& sent;
  WaitingTickets& waiting;
  CycleDatabase& database;
};

// Processes the results of the reply in order: an accepted ticket is marked and then logged;
// a refused one, one whose mark changed no row and one whose mark failed also after a reopen
// wait aside; a result that names no ticket of the request marks nothing. Raises what the
// reply's form calls for: a JSON null in "exito", a result that is not an object, more than
// 32767 results. Returns the list keys of the tickets it marked; their waits are kept until
// the next list shows whether the mark took them off it.
std::unordered_set<Text> ProcessResults(const ObjectRef& reply, const ResultContext& context);

} // namespace Sync
