#pragma once

#include "base/Text.h"

#include <cstdint>
#include <optional>

// The SQL texts of the POS back-ends: the three SQL Server ones, and the demonstration POS
// in SQLite (sync/DemoPos.h). Values from data never enter these texts: they are bound to
// the "?" markers.
namespace Sync {

enum class Backend { Vortela, Kimbraq, Plendor, Demo };

// The back-end named by the setting Sistema once upper-cased ("VORTELA", "KIMBRAQ",
// "PLENDOR", "DEMO"); nothing for any other value, blanks included.
std::optional<Backend> SelectBackend(TextView upperCasedSistema);

// The pending-ticket query; ticketCount is written into the KIMBRAQ and PLENDOR texts
// (VORTELA and DEMO take ten). Every "?" marker in it takes the same text,
// WaitingTickets::ListParameter: the query keeps a row only when
// charindex('|' + key + '|', ?) = 0, the key being the ticket's code, or its folio when the
// code is NULL (the code composed for such a ticket exists only in the document).
Text TicketListQuery(Backend backend, int16_t ticketCount);
// The item query of one ticket; each of its "?" markers takes the ticket's code (PLENDOR
// has two, one per source).
Text ItemQuery(Backend backend);
// Flags one ticket, selected by its code (one marker), as synchronised.
Text MarkStatement(Backend backend);
// Counts, in its one column "pendientes", the tickets the ticket-list query's conditions
// select, without its row limit: everything still to send, however many cycles it takes.
Text PendingCountQuery(Backend backend);

} // namespace Sync
