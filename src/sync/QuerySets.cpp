/*
 * Supplies the SQL with which a POS database's pending tickets are listed, their lines read, a
 * ticket flagged as sent and the remainder counted, one set of texts per back-end. SelectBackend
 * turns the setting into a Backend, and the other public functions pick their text or number by
 * that value, taking the demonstration's from DemoPos. Each text gives its columns common names
 * such as folio and cantidad, whatever the POS calls them. List, count and mark belong together:
 * the mark sets the very column on which the other two filter, so a change to one condition must
 * be carried to the rest. No state is kept and no database is touched here.
 */
#include "sync/QuerySets.h"

#include "base/NumberText.h"
#include "sync/DemoPos.h"
#include "sync/WaitingKeysTable.h"

#include <algorithm>

namespace Sync {

namespace {

// The row limit as digits for "select top". Without parentheses T-SQL takes only a literal there,
// not a "?" marker, so the count is written into the text; being an int16_t, it can contribute
// nothing but a number.
Text Count(int16_t ticketCount) {
  return IntegerText(ticketCount);
}

// The list's key column and its filter. The key is computed once, in the query, and the
// program takes it from the column as it is (ListKeyColumn): what SQL compares and what the
// program keys by are one text. "C" and the code for a ticket with a code, "F" and its folio
// parts otherwise; every part is closed by "|", so that no two tickets share a key and
// trailing blanks count.
Text KeyColumn(const Text& key) {
  // Brings its own leading comma because it is appended behind the last column of a select list,
  // so the text before it must not end in one. Whatever follows has to start with a space, or it
  // would run into the column name.
  return u", " + key + u" as " + ListKeyColumn;
}

// Must get the same key expression as KeyColumn in the same select; otherwise the query would
// compare one text while the program stores another, and a ticket put aside would not be
// recognised. The callers append it straight after their last where condition, so the filter text
// carries its own connective.
Text WaitFilter(const Text& key) {
  return WaitingKeysTable::ListFilter(SqlDialect::TSql, key);
}

// Code "AB12" gives the key "CAB12|". There is no "F" alternative as in the other keys, because
// the VORTELA list admits only rows whose code is not null; with a null code the whole
// concatenation would be null.
constexpr const char16_t* VortelaKey =
    u"N'C' + convert(nvarchar(440), cu.cfdi_codigo_unico) + N'|'";

// A remission's table key is its folio and its date, so a remission without a code is known
// by both.
constexpr const char16_t* KimbraqKey =
    u"coalesce(N'C' + convert(nvarchar(440), re.FolioUnico) + N'|',"
    u" N'F' + isnull(convert(nvarchar(200), re.folio), N'') + N'|'"
    u" + isnull(convert(nvarchar(30), re.fecha, 121), N'') + N'|')";

// The folio a cheque shows runs its series and number together ("A1" and 23 look like "A"
// and 123); the key keeps them apart.
constexpr const char16_t* PlendorKey =
    u"coalesce(N'C' + convert(nvarchar(440), ch.codigo_unico_af) + N'|',"
    u" N'F' + isnull(convert(nvarchar(200), ch.seriefolio), N'') + N'|'"
    u" + isnull(convert(nvarchar(200), ch.numcheque), N'') + N'|')";

// The folio joins order and account: id_comanda 57 and num_cuenta 2 give "57-2". The business day
// is cut from a day-month-year text, so "31122024" becomes "20241231". Discounts are a fixed 0 and
// importe_original equals importe_venta, so at ticket level this back-end reports no discount.
// With no "order by", the server decides which ten of the pending tickets come first.
Text VortelaTicketList() {
  return u"select top 10 convert(varchar,cu.id_comanda) + '-' + convert(varchar,cu.num_cuenta) as folio,"
         u" convert(varchar,substring(fecha_trabajo,5,4)+substring(fecha_trabajo,3,2)+substring(fecha_trabajo,1,2),120) as fecha_corte,"
         u" convert(varchar,fecha_apertura,120) as fecha_venta, total as importe_original, total as importe_venta, subtotal,"
         u" 0 as descuento, 0 as descuento_porc, cu.impuesto_porc as impuesto_porc, cu.impuesto as impuesto,"
         u" cu.SATMetodosDePago as formapago, cu.cfdi_codigo_unico, com.canthuespedes as personas, com.num_mesa as mesa,"
         u" emp.apellido_paterno + ' ' + emp. apellido_materno + ' ' + emp.nombre_empleado + ' (' + emp.rfc + ')' as mesero" +
         KeyColumn(VortelaKey) +
         u" from vw_totalesxcuenta cu inner join comanda com on cu.id_comanda = com.id_comanda"
         u" inner join empleado emp on com.id_empleado=emp.id_empleado"
         u" where (cu.cfdi_sincronizado != 1 or cu.cfdi_sincronizado is null) and com.abierta=0"
         u" And cfdi_codigo_unico Is Not Null" +
         WaitFilter(VortelaKey);
}

// Amounts are built up from the net subtotal: subtotal 100, impuesto 16 and descuento 29 give
// importe_original 145, importe_venta 116, descuento_porc 0.2 and impuesto_porc 0.16. The
// condition subtotal > 0 also leaves out rows for which impuesto/subtotal would divide by zero.
// The payment form is the one with the largest monto, or '99' when the ticket has no payment row.
// The newest tickets come first, so in a backlog larger than the count the older ones wait.
Text KimbraqTicketList(int16_t ticketCount) {
  return u" select top " + Count(ticketCount) +
         u" re.folio, convert(varchar,re.fecha,120) as fecha_corte,  convert(varchar,re.horainicial,120) as fecha_venta,"
         u" round(re.subtotal+descuento+impuesto,2) as importe_original,"
         u" round(re.subtotal,2) as subtotal,"
         u" round(re.subtotal+impuesto,2) as importe_venta,"
         u" descuento, round(descuento/(subtotal+descuento+impuesto),4) as descuento_porc,"
         u" impuesto, round(impuesto/subtotal,2) as impuesto_porc,"
         u" isnull((select top 1 MetodoPagoSAT"
         u" from re_remisionesfp rfp"
         u" inner join re_formaspago fp on rfp.clave = fp.clave"
         u" Where rfp.folio = re.folio And rfp.fecha = re.fecha"
         u" order by folio,monto desc),'99') as formapago,"
         u" re.FolioUnico as cfdi_codigo_unico, re.personas, re.detalle as mesa,re.mesero" +
         KeyColumn(KimbraqKey) +
         u" from RE_Remisiones re"
         u" where (re.idcheckit != 1 or re.idcheckit is null)"
         u" and re.subtotal > 0 and re.estacionpago > 0" +
         WaitFilter(KimbraqKey) + u" order by re.horainicial desc";
}

// Each half is a derived table because a branch of a UNION cannot have its own "order by"; inside
// one, SQL Server allows it thanks to "top". UNION pairs columns by position, so both halves must
// keep the same columns in the same order. They render fecha_venta in different styles, 102 (date
// only) and 120 (date and time), so a cheque present in both tables gives two differing rows that
// UNION does not merge. The wait filter stands in both halves, so its markers must be bound once
// for each.
Text PlendorTicketList(int16_t ticketCount) {
  return u" SELECT * FROM (select top " + Count(ticketCount) +
         u" concat(seriefolio,numcheque) as folio,convert(date,fecha) as fecha_corte, convert(varchar,fecha,102) as fecha_venta,"
         u" cierre as fecha_cierre,round(totalsindescuento*(1+(round(ch.totalimpuesto1/DBO.ISZERO(ch.subtotalcondescuento,1),2))),2) as importe_original,  ch.total-ch.totalimpuesto1  as subtotal, total as importe_venta,"
         u" round(totaldescuentos*(1+(round(ch.totalimpuesto1/DBO.ISZERO(ch.subtotalcondescuento,1),2))),2) as descuento,"
         u" round(totaldescuentos/DBO.ISZERO(totalsindescuento,1),4) as descuento_porc,"
         u" totalimpuesto1 as impuesto, round(ch.totalimpuesto1/DBO.ISZERO(ch.subtotalcondescuento,1),2) as impuesto_porc,"
         u" ISNULL((select top 1 idformapago_SAT from tempchequespagos cp inner join formasdepago fp on cp.idformadepago = fp.idformadepago"
         u" Where cp.folio = ch.folio order by importe desc),99) as formapago, codigo_unico_af as cfdi_codigo_unico, nopersonas as personas,"
         u" mesa , isnull(ms.nombre,'DELIVERY') as mesero" +
         KeyColumn(PlendorKey) +
         u" from tempcheques ch left join meseros ms on ch.idmesero=ms.idmesero"
         u" where (ch.pagado=1 and ch.cierre is not null and cierre <> '') and enviadorw=0" +
         WaitFilter(PlendorKey) +
         u" order by ch.cierre desc) AS t1"
         u" UNION"
         u" SELECT * FROM (select top " +
         Count(ticketCount) +
         u" concat(seriefolio,numcheque) as folio,convert(date,fecha) as fecha_corte, convert(varchar,fecha,120) as fecha_venta,"
         u" cierre as fecha_cierre,round(totalsindescuento*(1+(round(ch.totalimpuesto1/DBO.ISZERO(ch.subtotalcondescuento,1),2))),2) as importe_original,"
         u" ch.total-ch.totalimpuesto1  as subtotal, total as importe_venta,"
         u" round(totaldescuentos*(1+(round(ch.totalimpuesto1/DBO.ISZERO(ch.subtotalcondescuento,1),2))),2) as descuento,"
         u" round(totaldescuentos/DBO.ISZERO(totalsindescuento,1),4) as descuento_porc,"
         u" totalimpuesto1 as impuesto, round(ch.totalimpuesto1/DBO.ISZERO(ch.subtotalcondescuento,1),2) as impuesto_porc,"
         u" ISNULL((select top 1 idformapago_SAT from chequespagos cp inner join formasdepago fp on"
         u" cp.idformadepago = fp.idformadepago"
         u" Where cp.folio = ch.folio"
         u" order by importe desc),99) as formapago, codigo_unico_af as cfdi_codigo_unico, nopersonas as personas,"
         u" mesa , isnull(ms.nombre,'DELIVERY') as mesero" +
         KeyColumn(PlendorKey) +
         u" from cheques ch left join meseros ms on ch.idmesero=ms.idmesero"
         u" where (ch.pagado=1 and ch.cierre is not null and cierre <> '') and enviadorw=0" +
         WaitFilter(PlendorKey) + u" order by ch.cierre desc) AS t2";
}

// Every product row counts as one unit, and equal rows are grouped into one line. The prices are
// part of the grouping, so avg returns the group's single price. Tax is applied to the price but
// not to the modifier, which is added afterwards. Three rows at precio_original 100, precio_venta
// 80, porcentaje 0.16 and no modifier give unit prices 116 and 92.80, importe_venta 278.40 and
// descuento_porc 0.2. The nullif turns an original price of 0 into a discount of 0 instead of a
// division by zero.
constexpr const char16_t* VortelaItems =
    u" select count(*) as cantidad, pr.nombre_completo, isnull(tip.nombre_tipo_modificador,'') as extra,  round(avg(precio_original*(1+porcentaje)+isnull(precio_modificador,0)),2) as unitario_original,"
    u" round(avg(precio_original*(1+porcentaje)+isnull(precio_modificador,0)),2) * count(*) as importe_original,"
    u" round(avg(precio_venta*(1+porcentaje)+isnull(precio_modificador,0)),2) as unitario_venta,"
    u" round(avg(precio_venta*(1+porcentaje)+isnull(precio_modificador,0)),2) * count(*) as importe_venta,"
    u" round(isnull((precio_original - precio_venta) / nullif(precio_original, 0), 0), 2) As descuento_porc,"
    u" porcentaje As iva_porc"
    u" from producto pr inner join productosxcuenta pxc on pr.id_producto = pxc.id_producto"
    u" inner join cuenta cu on cu.id_comanda = pxc.id_comanda and cu.num_cuenta = pxc.num_cuenta"
    u" inner join impuestosxcuenta imp on pxc.id_productosxcuenta = imp.id_productosxcuenta"
    u" inner join porcentajextipo_impuesto por on imp.id_tipo_impuesto=por.id_tipo_impuesto"
    u" left join modificador modif on pxc.id_productosxcuenta = modif.id_productosxcuenta"
    u" left join tipo_modificador tip on modif.id_tipo_modificador = tip.id_tipo_modificador"
    u" where cu.cfdi_codigo_unico = ? and id_tipo_anulacion is null"
    u" group by nombre_completo,precio_original,precio_venta,precio_modificador, nombre_tipo_modificador, porcentaje";

// Discount and tax are stored as ten-thousandths: an impto of 1600 is a rate of 0.16. The cast to
// decimal comes before the division because dividing integers in T-SQL would cut 1600/10000 down
// to 0. With pu 58, [desc] 1000 and two units, unitario_venta is 52.20 and importe_venta 104.40.
// The brackets are needed since desc is a reserved word. Lines join their ticket on folio and
// fecha together, as the folio alone does not identify it.
constexpr const char16_t* KimbraqItems =
    u"select sum(det.cant) as cantidad, pr.descripcion as nombre_completo, det.pu as unitario_original,"
    u" det.pu * sum(det.cant) as importe_original,"
    u" round(det.pu-(det.pu*(cast([desc] as decimal(8,2))/10000)),2) as unitario_venta,"
    u" round(det.pu-(det.pu*(cast([desc] as decimal(8,2))/10000)),2) * sum(det.cant) as importe_venta,"
    u" cast(impto as decimal(8,2))/10000 as iva_porc,"
    u" cast([desc] as decimal(8,2))/10000 as descuento_porc"
    u" from RE_RemisionesLinea det inner join RE_Platillos pr on det.cod = pr.cod"
    u" inner join Re_Remisiones re on det.folio=re.folio and det.fecha = re.fecha"
    u" where det.pu > 0 and re.folioUnico = ?"
    u" group by pr.descripcion,det.PU,det.[desc], impto";

// Reads the lines from both cheque sources, so the ticket's code has to be bound to both markers.
// Unlike in the ticket list, the halves are written alike: lines that come out equal from both
// tables are merged by UNION and appear once. The discounts of line and cheque are percentages
// that add up rather than compound: 10.0 and 5.0 take 15 % off, so a precio of 100 is charged at
// 85.
constexpr const char16_t* PlendorItems =
    u"select codigo_unico_af, ch.numcheque as folio, fecha, sum(cantidad) as cantidad, chd.idproducto as cve_producto,"
    u" pr.descripcion as nombre_completo, '' AS extra, preciocatalogo as unitario_original,"
    u" sum(cantidad) * preciocatalogo as importe_original, precio*(1-((chd.descuento+ch.descuento)/100)) as unitario_venta,"
    u" (sum(cantidad) * precio)*(1-((chd.descuento+ch.descuento)/100)) as importe_venta, impuesto1/100 as iva_porc,"
    u" (chd.descuento+ch.descuento)/100 as descuento_porc"
    u" from tempcheques ch inner join tempcheqdet chd on ch.folio=chd.foliodet"
    u" inner join productos pr on chd.idproducto=pr.idproducto"
    u" where precio > 0 and ch.codigo_unico_af = ?"
    u" group by codigo_unico_af, folio, fecha, chd.idproducto, pr.descripcion, preciocatalogo,"
    u" precio , impuesto1, chd.descuento, ch.descuento,ch.numcheque"
    u" UNION"
    u" select codigo_unico_af, ch.numcheque as folio, fecha, sum(cantidad) as cantidad, chd.idproducto as cve_producto,"
    u" pr.descripcion as nombre_completo, '' AS extra, preciocatalogo as unitario_original,"
    u" sum(cantidad) * preciocatalogo as importe_original, precio*(1-((chd.descuento+ch.descuento)/100)) as unitario_venta,"
    u" (sum(cantidad) * precio)*(1-((chd.descuento+ch.descuento)/100)) as importe_venta, impuesto1/100 as iva_porc,"
    u" (chd.descuento+ch.descuento)/100 as descuento_porc"
    u" from cheques ch inner join cheqdet chd on ch.folio=chd.foliodet"
    u" inner join productos pr on chd.idproducto=pr.idproducto"
    u" where precio > 0 and ch.codigo_unico_af = ?"
    u" group by codigo_unico_af, folio, fecha, chd.idproducto, pr.descripcion, preciocatalogo,"
    u" precio , impuesto1, chd.descuento, ch.descuento,ch.numcheque";

// The conditions of the ticket lists above, with the joins that filter rows. PLENDOR counts
// each source by itself and adds them, as its list takes from each and keeps a cheque found
// in both twice.
constexpr const char16_t* VortelaPendingCount =
    u"select count(*) as pendientes"
    u" from vw_totalesxcuenta cu inner join comanda com on cu.id_comanda = com.id_comanda"
    u" inner join empleado emp on com.id_empleado=emp.id_empleado"
    u" where (cu.cfdi_sincronizado != 1 or cu.cfdi_sincronizado is null) and com.abierta=0"
    u" And cfdi_codigo_unico Is Not Null";

// Needs no join: the list reads its payment form in a subquery of the select list, which cannot
// remove a ticket.
constexpr const char16_t* KimbraqPendingCount =
    u"select count(*) as pendientes from RE_Remisiones re"
    u" where (re.idcheckit != 1 or re.idcheckit is null)"
    u" and re.subtotal > 0 and re.estacionpago > 0";

// The list's join to meseros is a left join and drops no cheque, so it is left out here.
constexpr const char16_t* PlendorPendingCount =
    u"select (select count(*) from tempcheques ch"
    u" where (ch.pagado=1 and ch.cierre is not null and cierre <> '') and enviadorw=0)"
    u" + (select count(*) from cheques ch"
    u" where (ch.pagado=1 and ch.cierre is not null and cierre <> '') and enviadorw=0)"
    u" as pendientes";

} // namespace

// The comparison is exact, so the caller must have upper-cased and trimmed the setting: "Demo" or
// "DEMO " selects nothing.
std::optional<Backend> SelectBackend(TextView upperCasedSistema) {
  if (upperCasedSistema == u"VORTELA") {
    return Backend::Vortela;
  }
  if (upperCasedSistema == u"KIMBRAQ") {
    return Backend::Kimbraq;
  }
  if (upperCasedSistema == u"PLENDOR") {
    return Backend::Plendor;
  }
  if (upperCasedSistema == u"DEMO") {
    return Backend::Demo;
  }
  return std::nullopt;
}

// The switches here have no default case, so a compiler can warn when a new Backend is not
// handled; the return behind each one serves only a value outside the enum.
Text TicketListQuery(Backend backend, int16_t ticketCount) {
  switch (backend) {
  case Backend::Vortela:
    return VortelaTicketList(); // fixed at ten tickets; the setting plays no part
  case Backend::Kimbraq:
    return KimbraqTicketList(ticketCount);
  case Backend::Plendor:
    return PlendorTicketList(ticketCount);
  case Backend::Demo:
    return DemoPos::TicketListQuery();
  }
  return Text();
}

Text ItemQuery(Backend backend) {
  switch (backend) {
  case Backend::Vortela:
    return VortelaItems;
  case Backend::Kimbraq:
    return KimbraqItems;
  case Backend::Plendor:
    return PlendorItems;
  case Backend::Demo:
    return DemoPos::ItemQuery();
  }
  return Text();
}

int32_t ListRowLimit(Backend backend, int16_t ticketCount) {
  switch (backend) {
  case Backend::Vortela:
  case Backend::Demo:
    return 10;
  case Backend::Kimbraq:
    // A negative setting counts as 0 rows.
    return std::max<int32_t>(ticketCount, 0);
  case Backend::Plendor:
    // The widening to int32_t comes before the doubling: a count of 32767 gives 65534, which an
    // int16_t could not hold.
    return 2 * std::max<int32_t>(ticketCount, 0); // the count from each of two sources
  }
  return 0;
}

// Every back-end but the demonstration counts as T-SQL, so a new one on another database must be
// added here. The list texts choose their filter's dialect on their own, and the two choices have
// to agree.
SqlDialect DialectOf(Backend backend) {
  return backend == Backend::Demo ? SqlDialect::SQLite : SqlDialect::TSql;
}

// Setting the flag to 1 is what takes a ticket off the list and out of the count. The comparison
// with the marker matches no row whose code column is null.
Text MarkStatement(Backend backend) {
  switch (backend) {
  case Backend::Vortela:
    return u"update cuenta set cfdi_sincronizado = 1 where cfdi_codigo_unico = ?";
  case Backend::Kimbraq:
    return u"update RE_Remisiones set idcheckit = 1 where FolioUnico = ?";
  case Backend::Plendor:
    // Only cheques is updated. For a ticket found in tempcheques alone this changes no row, a case
    // that ProcessResults answers by putting the ticket aside.
    return u"update cheques set enviadorw = 1 where codigo_unico_af = ?";
  case Backend::Demo:
    return DemoPos::MarkStatement();
  }
  return Text();
}

// None of these texts has a marker or a wait filter, so tickets put aside are counted too and
// nothing needs binding.
Text PendingCountQuery(Backend backend) {
  switch (backend) {
  case Backend::Vortela:
    return VortelaPendingCount;
  case Backend::Kimbraq:
    return KimbraqPendingCount;
  case Backend::Plendor:
    return PlendorPendingCount;
  case Backend::Demo:
    return DemoPos::PendingCountQuery();
  }
  return Text();
}

} // namespace Sync
