#pragma once

#include "base/Text.h"

#include <vector>

// The demonstration POS: a small SQLite database that stands in for a restaurant's SQL
// Server, so that the program can be seen at work, and tried by an integrator, on a machine
// without one. The tests' POS database is built from the same schema and read with the same
// texts, so what the demo shows is what the tests prove.
//
// Schema (SQLite; the declared types make the SQLite ODBC driver report amounts as exact
// numbers, dates as dates, counts as small integers and the flag as a bit, as SQL Server
// does):
//   tickets  one row per closed ticket
//     folio              the ticket's number as the POS prints it
//     fecha_corte        the business day the ticket belongs to
//     fecha_venta        when the ticket was opened
//     cierre             when it was closed (paid)
//     importe_original   total before discounts, tax included
//     descuento          the discount given, tax included
//     importe_venta      total charged, tax included
//     impuesto           the tax in importe_venta
//     impuesto_porc      the tax rate (0.16 is 16 %)
//     formapago          the tax catalogue's payment form ("01" cash, "04" card, ...)
//     cfdi_codigo_unico  the ticket's unique code: what the service and the mark know it by
//     personas, mesa, mesero   guests, table and waiter
//     sincronizado       1 once the service has accepted the ticket
//   items    one row per line of a ticket, joined by codigo = tickets.cfdi_codigo_unico
//     nombre_completo, extra   the dish and its modifier
//     cantidad           how many
//     unitario_original  unit price before the discount, tax included
//     unitario_venta     unit price charged, tax included
//     importe_venta      cantidad * unitario_venta
//     iva_porc           the tax rate of the line
namespace Sync::DemoPos {

// The statements that create the empty tables, one statement per text.
std::vector<Text> Schema();

// The pending tickets, at most ten, in the order they were written, each with its list key;
// its two markers choose new tickets or due retries, as the other back-ends' lists do
// (sync/QuerySets.h).
Text TicketListQuery();
// The lines of one ticket; its "?" takes the ticket's code.
Text ItemQuery();
// Flags one ticket, by its code, as synchronised.
Text MarkStatement();
// How many tickets are pending: the list's conditions without the row limit, the tickets
// waiting aside included (no marker).
Text PendingCountQuery();

} // namespace Sync::DemoPos
