#pragma once

#include "base/Text.h"

#include <cstdint>
#include <optional>

// The SQL texts of the three POS back-ends. Values from data never enter these texts: they
// are bound to the "?" markers.
namespace Sync {

enum class Backend { Vortela, Kimbraq, Plendor };

// The back-end named by the setting Sistema once upper-cased ("VORTELA", "KIMBRAQ",
// "PLENDOR"); nothing for any other value, blanks included.
std::optional<Backend> SelectBackend(TextView upperCasedSistema);

// The pending-ticket query; ticketCount is written into the KIMBRAQ and PLENDOR texts.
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
