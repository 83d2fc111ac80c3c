#pragma once

#include "base/Text.h"
#include "settings/Settings.h"

#include <memory>
#include <optional>

class JsonNode;
class Recordset;

namespace BaseDatos {
class Connection;
} // namespace BaseDatos

// The one document a cycle posts: {"Tickets":[ticket, ...]}, each ticket with its header
// members and its "articulos".
namespace Sync {

struct SyncDocument {
  std::shared_ptr<JsonNode> root;
  std::shared_ptr<JsonNode> tickets; // the "Tickets" array inside root
};

SyncDocument NewSyncDocument();

// Appends the ticket of the record set's current row, with its items: runs itemQuery with
// the ticket's code bound to each of its "?" markers, on connection. A NULL in a column the
// document reads (other than cfdi_codigo_unico), a division by zero or an overflow raises a
// RuntimeError whose source names the column or member; a failing item query has been logged and
// raises too. The ticket is attached only once complete: after an error the array is unchanged.
// Returns the ticket's code, as the document's "codigo" carries it before normalising.
Text AppendTicket(JsonNode& tickets, const Recordset& ticketRow, const Settings& settings,
                  const Text& itemQuery, BaseDatos::Connection& connection);

// AppendTicket as the cycle uses it: a ticket whose document cannot be built is left out,
// and so stays pending, with one log line naming its folio, its code and the error, while
// the other tickets go out as usual. Only errors other than RuntimeError travel on. Returns
// the ticket's code when it went into the document, nothing when it was left out.
std::optional<Text> AppendPendingTicket(JsonNode& tickets, const Recordset& ticketRow,
                                        const Settings& settings, const Text& itemQuery,
                                        BaseDatos::Connection& connection);

// A ticket being appended, the two halves of AppendTicket apart so that the document logic
// can be measured without the database. Its object, with the header members of the record
// set's current row, goes into the array at once and comes out again unless the ticket is
// finished, so a ticket that fails half-way, its header included, leaves nothing of itself
// in the document. Errors are those of AppendTicket.
class TicketInProgress {
public:
  TicketInProgress(JsonNode& tickets, const Recordset& ticketRow, const Settings& settings);
  ~TicketInProgress();
  TicketInProgress(const TicketInProgress&) = delete;
  TicketInProgress& operator=(const TicketInProgress&) = delete;

  // The ticket's code: the value the item query takes.
  const Text& Code() const { return code_; }
  const JsonNode& Node() const { return *node_; }
  // The ticket's "articulos", made on first use.
  JsonNode& Items();
  // The ticket stays in the array.
  void Finish() { finished_ = true; }

private:
  void Abandon() noexcept;

  JsonNode& tickets_;
  int32_t position_;
  std::shared_ptr<JsonNode> node_;
  std::shared_ptr<JsonNode> items_;
  Text code_;
  bool finished_ = false;
};

// Appends one item object per row of the record set to "articulos".
void AppendItems(JsonNode& articulos, Recordset& items, const Settings& settings);

// Every line break written as CR LF.
Text NormalizeLineBreaks(TextView text);

// The code of a ticket whose cfdi_codigo_unico is NULL: the branch in five digits, then the
// folio in ten when it is a whole number (a folio with letters stays as it is).
Text ComposedTicketCode(int16_t branch, const Text& folio);

} // namespace Sync
