#pragma once

#include "base/Text.h"
#include "sync/WaitingKeysTable.h"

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

// The column in which a ticket-list query returns each ticket's list key: the text the query
// compares with the session's table of waiting keys (sync/WaitingKeysTable.h), and the one
// text by which the program keys, skips and puts aside the ticket. Unique per ticket; a
// ticket without a code is known by its folio (and, for KIMBRAQ, its date), since the code
// composed for it exists only in the document.
constexpr const char16_t* ListKeyColumn = u"clave_lista";

// The pending-ticket query; ticketCount is written into the KIMBRAQ and PLENDOR texts
// (VORTELA and DEMO take ten). It needs the session's table of waiting keys, and keeps a row
// only when the end of wait of its key (-1 when the key is not waiting) lies between its
// markers, taken in pairs: -1 and -1 lists new tickets, 0 and now the due retries
// (sync/TicketBatch.h).
Text TicketListQuery(Backend backend, int16_t ticketCount);
// The most rows the list gives: VORTELA and DEMO ten, KIMBRAQ the count, PLENDOR the count
// from each of its two sources.
int32_t ListRowLimit(Backend backend, int16_t ticketCount);
SqlDialect DialectOf(Backend backend);
// The item query of one ticket; each of its "?" markers takes the ticket's code (PLENDOR
// has two, one per source).
Text ItemQuery(Backend backend);
// Flags one ticket, selected by its code (one marker), as synchronised.
Text MarkStatement(Backend backend);
// Counts, in its one column "pendientes", the tickets the ticket-list query's conditions
// select, without its row limit: everything still to send, however many cycles it takes.
Text PendingCountQuery(Backend backend);

} // namespace Sync
