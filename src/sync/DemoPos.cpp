#include "sync/DemoPos.h"

#include "sync/QuerySets.h"
#include "sync/WaitingKeysTable.h"

namespace Sync::DemoPos {

namespace {

// What makes a ticket pending, shared by the list and the count.
constexpr const char16_t* Pending = u" from tickets where sincronizado = 0";

// The ticket's list key, as the SQL Server back-ends form theirs. A ticket without a code is
// known by its folio and business day: the code it is sent under is composed from the branch
// setting, which SQL does not see.
constexpr const char16_t* ListKey =
    u"coalesce('C' || cfdi_codigo_unico || '|',"
    u" 'F' || ifnull(folio, '') || '|' || ifnull(fecha_corte, '') || '|')";

} // namespace

std::vector<Text> Schema() {
  return {u"create table tickets (folio varchar(30), fecha_corte datetime, fecha_venta datetime,"
          u" cierre datetime, importe_original decimal(19,4), descuento decimal(19,4),"
          u" importe_venta decimal(19,4), impuesto decimal(19,4), impuesto_porc decimal(19,4),"
          u" formapago varchar(10), cfdi_codigo_unico varchar(50), personas smallint,"
          u" mesa varchar(20), mesero varchar(100), sincronizado bit not null default 0)",
          u"create table items (codigo varchar(50), nombre_completo varchar(100),"
          u" extra varchar(100) not null default '', cantidad decimal(19,4),"
          u" unitario_original decimal(19,4), unitario_venta decimal(19,4),"
          u" importe_venta decimal(19,4), iva_porc decimal(19,4))"};
}

Text TicketListQuery() {
  // The dates become text here, as the SQL Server back-ends' convert(varchar, ..., 120)
  // does; the closing time and the flag come as a date and a bit, which the document never
  // reads.
  return Text(u"select folio, strftime('%Y-%m-%d', fecha_corte) as fecha_corte,"
              u" strftime('%Y-%m-%d %H:%M:%S', fecha_venta) as fecha_venta,"
              u" cierre as fecha_cierre, importe_original, importe_venta,"
              u" importe_venta - impuesto as subtotal, descuento,"
              u" round(descuento / importe_original, 4) as descuento_porc, impuesto_porc,"
              u" impuesto, formapago, cfdi_codigo_unico, personas, mesa, mesero, sincronizado, ") +
         ListKey + u" as " + ListKeyColumn + Pending +
         WaitingKeysTable::ListFilter(SqlDialect::SQLite, ListKey) + u" order by rowid limit 10";
}

Text ItemQuery() {
  return u"select cantidad, nombre_completo, extra, unitario_original,"
         u" cantidad * unitario_original as importe_original, unitario_venta, importe_venta,"
         u" round(1 - unitario_venta / unitario_original, 4) as descuento_porc, iva_porc"
         u" from items where codigo = ? order by rowid";
}

Text MarkStatement() {
  return u"update tickets set sincronizado = 1 where cfdi_codigo_unico = ?";
}

Text PendingCountQuery() {
  return Text(u"select count(*) as pendientes") + Pending;
}

} // namespace Sync::DemoPos
