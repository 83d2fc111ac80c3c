#pragma once

#include "base/Text.h"
#include "base/Variant.h"

#include <cstdint>
#include <unordered_map>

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
// a refused one, and one whose mark changed no row, waits aside; a result that names no ticket
// of the request marks nothing. Raises what the reply's form calls for: a JSON null in
// "exito", a result that is not an object, more than 32767 results. Returns how many tickets
// it marked.
int32_t ProcessResults(const ObjectRef& reply, const ResultContext& context);

} // namespace Sync
