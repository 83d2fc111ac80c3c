#pragma once

#include "base/Settings.h"
#include "base/Text.h"

#include <memory>

class JsonNode;
class Recordset;

// The one document a cycle posts: {"Tickets":[ticket, ...]}, each ticket with its header
// members and its "articulos".
namespace Sync {

struct SyncDocument {
  std::shared_ptr<JsonNode> root;
  std::shared_ptr<JsonNode> tickets; // the "Tickets" array inside root
};

SyncDocument NewSyncDocument();

// Appends the ticket of the record set's current row, with its items: runs itemQuery with
// the ticket's code bound to each of its "?" markers. A NULL in a column the document reads
// (other than cfdi_codigo_unico), a division by zero or an overflow raises a RuntimeError
// whose source names the column or member; a failing item query has been logged and raises
// too. The ticket is attached only once complete: after an error the array is unchanged.
void AppendTicket(JsonNode& tickets, const Recordset& ticketRow, const Settings& settings,
                  const Text& itemQuery);

// AppendTicket as the cycle uses it: a ticket whose document cannot be built is left out,
// and so stays pending, with one log line naming its folio, its code and the error, while
// the other tickets go out as usual. Only errors other than RuntimeError travel on.
void AppendPendingTicket(JsonNode& tickets, const Recordset& ticketRow, const Settings& settings,
                         const Text& itemQuery);

// The two halves of AppendTicket, apart so that the document logic can be measured
// without the database: the ticket object with its header members, not yet attached to
// any array (its code is the value the item query takes), and the item objects of one
// record set.
struct NewTicket {
  std::shared_ptr<JsonNode> node;
  Text code;
};
NewTicket NewTicketHeader(const Recordset& ticketRow, const Settings& settings);

// Appends one item object per row of the record set to "articulos".
void AppendItems(JsonNode& articulos, Recordset& items, const Settings& settings);

// The form-field string posted to the service: data= and the document's compact text
// without escaped CR LF pairs and without "&", its characters outside Windows-1252 written
// as \uXXXX escapes, form-encoded, then the field string's final "&".
Text BuildRequestBody(const JsonNode& root);

// Every line break written as CR LF.
Text NormalizeLineBreaks(TextView text);

// The code of a ticket whose cfdi_codigo_unico is NULL: the branch in five digits, then the
// folio in ten when it is a whole number (a folio with letters stays as it is).
Text ComposedTicketCode(int16_t branch, const Text& folio);

} // namespace Sync
