#pragma once

#include "base/Text.h"
#include "db/BaseDatos.h"
#include "sync/QuerySets.h"
#include "sync/WaitingKeysTable.h"

#include <cstdint>
#include <memory>

class Recordset;

namespace Sync {

class WaitingTickets;

// How a back-end lists one batch of tickets: its list query, the dialect of its table of
// waiting keys, and the most rows one list gives. An empty query: the back-end is not
// supported and nothing is listed.
struct TicketList {
  Text query;
  SqlDialect dialect = SqlDialect::TSql;
  int32_t rowLimit = 0;

  bool operator==(const TicketList&) const = default;
};

TicketList TicketListFor(Backend backend, int16_t ticketCount);

// Lists one batch: brings the session's table of waiting keys up to date, then takes the new
// tickets (none of them waiting or due) first, and only into the room they leave, up to the
// row limit, the tickets whose wait has run out. No ticket comes twice (PLENDOR lists a
// cheque found in both its sources twice). The record set has the list query's columns, the
// key column (ListKeyColumn) among them. Nothing when a command failed, after the driver's
// errors were logged. Runs on the connection as it is: the caller opens it first.
std::unique_ptr<Recordset> ListTicketBatch(BaseDatos::Connection& connection,
                                           const TicketList& list, WaitingTickets& waiting);

} // namespace Sync
