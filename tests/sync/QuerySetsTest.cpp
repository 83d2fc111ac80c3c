/*
 * Pins the SQL that the sync code hands to each point-of-sale back-end, comparing strings alone,
 * with no database. The helpers rebuild every ticket list from three parts: a key expression, a
 * shared wait filter and the back-end's own select. The key goes into a list twice, as the
 * clave_lista column and inside the filter, so the key a caller reads back is the one the server
 * compared. One test checks how a system name selects a back-end, the next compares whole texts,
 * and the last ties the pending count to the list's conditions. A deliberate change to a query has
 * to be made here as well.
 */
#include "sync/QuerySets.h"

#include <gtest/gtest.h>

using Sync::Backend;

namespace {

// Each back-end's texts written out in full, piece by piece: a blank lost or doubled
// between two pieces is a different text for the server, and only whole texts show it. The
// where clauses of the item queries are this program's own; every "?" takes the ticket's
// code. Each list returns its key as clave_lista and keeps a row only when the key's end of
// wait in the session's table of waiting keys lies between a pair of markers.
constexpr const char16_t* VortelaKey =
    u"N'C' + convert(nvarchar(440), cu.cfdi_codigo_unico) + N'|'";
// In T-SQL, joining NULL with + gives NULL by default, so a ticket without FolioUnico makes the
// first argument NULL and coalesce falls through to folio and fecha. FolioUnico 'ABC' gives
// 'CABC|'; with none, folio 12 and a datetime fecha give 'F12|2023-01-10 00:00:00.000|'. The
// leading C or F keeps a code from ever equalling a folio key. VortelaKey needs no second form
// because its list leaves out tickets without a code.
constexpr const char16_t* KimbraqKey =
    u"coalesce(N'C' + convert(nvarchar(440), re.FolioUnico) + N'|',"
    u" N'F' + isnull(convert(nvarchar(200), re.folio), N'') + N'|'"
    u" + isnull(convert(nvarchar(30), re.fecha, 121), N'') + N'|')";
// The bar between the two fallback parts keeps different cheques apart: series 'A1' with number 2
// gives 'FA1|2|', and series 'A' with number 12 gives 'FA|12|', although both show the folio 'A12'
// in the list.
constexpr const char16_t* PlendorKey =
    u"coalesce(N'C' + convert(nvarchar(440), ch.codigo_unico_af) + N'|',"
    u" N'F' + isnull(convert(nvarchar(200), ch.seriefolio), N'') + N'|'"
    u" + isnull(convert(nvarchar(200), ch.numcheque), N'') + N'|')";

// A key that is absent from the waiting table makes the subquery NULL, which coalesce turns into
// -1. Markers -1 and -1 therefore keep only tickets that have no waiting row, while 0 and 500 keep
// those whose hasta lies from 0 to 500. The subquery must yield one value, so clave may not repeat
// in the table. The binary collation makes the match exact, so keys that differ only in case stay
// distinct. The markers bind in order, low before high.
Text WaitFilter(const Text& key) {
  return u" and coalesce((select w.hasta from #fenquil_espera w"
         u" where w.clave collate Latin1_General_BIN = (" +
         key + u")), -1) between cast(? as bigint) and cast(? as bigint)";
}

// This list has a fixed limit of ten and no order by, hence no count parameter. The test for NULL
// beside "!= 1" is needed because NULL != 1 is not true in SQL, and tickets whose flag was never
// set would drop out. The three substrings turn a day-first date into year-first order: '10012023'
// becomes '2023' + '01' + '10', that is '20230110'.
Text VortelaTicketList() {
  // The empty Text makes every + a string concatenation. Without it the first + would join a
  // literal and VortelaKey, two plain pointers, which does not compile.
  return Text() +
         u"select top 10 convert(varchar,cu.id_comanda) + '-' + convert(varchar,cu.num_cuenta) as folio,"
         u" convert(varchar,substring(fecha_trabajo,5,4)+substring(fecha_trabajo,3,2)+substring(fecha_trabajo,1,2),120) as fecha_corte,"
         u" convert(varchar,fecha_apertura,120) as fecha_venta, total as importe_original, total as importe_venta, subtotal,"
         u" 0 as descuento, 0 as descuento_porc, cu.impuesto_porc as impuesto_porc, cu.impuesto as impuesto,"
         u" cu.SATMetodosDePago as formapago, cu.cfdi_codigo_unico, com.canthuespedes as personas, com.num_mesa as mesa,"
         u" emp.apellido_paterno + ' ' + emp. apellido_materno + ' ' + emp.nombre_empleado + ' (' + emp.rfc + ')' as mesero, " +
         VortelaKey +
         u" as clave_lista"
         u" from vw_totalesxcuenta cu inner join comanda com on cu.id_comanda = com.id_comanda"
         u" inner join empleado emp on com.id_empleado=emp.id_empleado"
         u" where (cu.cfdi_sincronizado != 1 or cu.cfdi_sincronizado is null) and com.abierta=0"
         u" And cfdi_codigo_unico Is Not Null" +
         WaitFilter(VortelaKey);
}

// The count is spliced in as text, so the only "?" marks are the two of the wait filter. The
// newest horainicial comes first, so a small count takes the latest tickets. Requiring subtotal >
// 0 leaves no kept row with a zero divisor in impuesto/subtotal: 16 on 100 gives 0.16. The payment
// form is that of the largest payment, or '99' when the ticket has none.
Text KimbraqTicketList(const Text& count) {
  return Text() + u" select top " + count +
         u" re.folio, convert(varchar,re.fecha,120) as fecha_corte, "
         u" convert(varchar,re.horainicial,120) as fecha_venta,"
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
         u" re.FolioUnico as cfdi_codigo_unico, re.personas, re.detalle as mesa,re.mesero, " +
         KimbraqKey +
         u" as clave_lista"
         u" from RE_Remisiones re"
         u" where (re.idcheckit != 1 or re.idcheckit is null)"
         u" and re.subtotal > 0 and re.estacionpago > 0" +
         WaitFilter(KimbraqKey) + u" order by re.horainicial desc";
}

// Each source sits in its own derived table so that it can have its own top and order by before
// the UNION. The limit therefore holds per source: a count of 5 can return up to ten rows. The
// wait filter also appears twice, so four markers are bound: low, high, low, high.
Text PlendorTicketList(const Text& count) {
  return Text() + u" SELECT * FROM (select top " + count +
         u" concat(seriefolio,numcheque) as folio,convert(date,fecha) as fecha_corte, convert(varchar,fecha,102) as fecha_venta,"
         u" cierre as fecha_cierre,round(totalsindescuento*(1+(round(ch.totalimpuesto1/DBO.ISZERO(ch.subtotalcondescuento,1),2))),2) as importe_original,  ch.total-ch.totalimpuesto1  as subtotal, total as importe_venta,"
         u" round(totaldescuentos*(1+(round(ch.totalimpuesto1/DBO.ISZERO(ch.subtotalcondescuento,1),2))),2) as descuento,"
         u" round(totaldescuentos/DBO.ISZERO(totalsindescuento,1),4) as descuento_porc,"
         u" totalimpuesto1 as impuesto, round(ch.totalimpuesto1/DBO.ISZERO(ch.subtotalcondescuento,1),2) as impuesto_porc,"
         u" ISNULL((select top 1 idformapago_SAT from tempchequespagos cp inner join formasdepago fp on cp.idformadepago = fp.idformadepago"
         u" Where cp.folio = ch.folio order by importe desc),99) as formapago, codigo_unico_af as cfdi_codigo_unico, nopersonas as personas,"
         u" mesa , isnull(ms.nombre,'DELIVERY') as mesero, " +
         PlendorKey +
         u" as clave_lista"
         u" from tempcheques ch left join meseros ms on ch.idmesero=ms.idmesero"
         u" where (ch.pagado=1 and ch.cierre is not null and cierre <> '') and enviadorw=0" +
         WaitFilter(PlendorKey) +
         u" order by ch.cierre desc) AS t1"
         u" UNION"
         u" SELECT * FROM (select top " +
         count +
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
         u" mesa , isnull(ms.nombre,'DELIVERY') as mesero, " +
         PlendorKey +
         u" as clave_lista"
         u" from cheques ch left join meseros ms on ch.idmesero=ms.idmesero"
         u" where (ch.pagado=1 and ch.cierre is not null and cierre <> '') and enviadorw=0" +
         WaitFilter(PlendorKey) + u" order by ch.cierre desc) AS t2";
}

// Equal products with equal prices, modifier and rate fold into one row, and count(*) is the
// quantity. The prices are grouping columns, so avg just returns the group's own value. The unit
// price is rounded before it is multiplied: 50 at a rate of 0.16 with a modifier of 5 gives 63.00,
// and three of them 189.00. The left joins keep products without a modifier, and nullif turns a
// zero original price into a discount of 0 instead of a division by zero.
Text VortelaItemQuery() {
  return u" select count(*) as cantidad, pr.nombre_completo, isnull(tip.nombre_tipo_modificador,'') as extra, "
         u" round(avg(precio_original*(1+porcentaje)+isnull(precio_modificador,0)),2) as unitario_original,"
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
}

// The rate and the discount are stored as ten-thousandths: impto 1600 gives 0.16, and a [desc] of
// 1000 takes a pu of 50 down to 45.00. The cast to decimal keeps the fraction, which integer
// division would cut to 0. The column desc needs its brackets because DESC is a reserved word.
Text KimbraqItemQuery() {
  return u"select sum(det.cant) as cantidad, pr.descripcion as nombre_completo, det.pu as unitario_original,"
         u" det.pu * sum(det.cant) as importe_original,"
         u" round(det.pu-(det.pu*(cast([desc] as decimal(8,2))/10000)),2) as unitario_venta,"
         u" round(det.pu-(det.pu*(cast([desc] as decimal(8,2))/10000)),2) * sum(det.cant) as importe_venta,"
         u" cast(impto as decimal(8,2))/10000 as iva_porc,"
         u" cast([desc] as decimal(8,2))/10000 as descuento_porc"
         u" from RE_RemisionesLinea det inner join RE_Platillos pr on det.cod = pr.cod"
         u" inner join Re_Remisiones re on det.folio=re.folio and det.fecha = re.fecha"
         u" where det.pu > 0 and re.folioUnico = ?"
         u" group by pr.descripcion,det.PU,det.[desc], impto";
}

// The ticket's code must be bound twice, once for each half of the UNION. The line's and the
// cheque's discounts are percentages that are added, not compounded: 10 and 5 leave 0.85 of
// precio. UNION drops rows equal in every column, so a line that both halves return identically
// comes out once.
Text PlendorItemQuery() {
  return u"select codigo_unico_af, ch.numcheque as folio, fecha, sum(cantidad) as cantidad, chd.idproducto as cve_producto,"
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
}

} // namespace

// The match is exact: blanks are not trimmed, and an unknown or empty name yields no back-end
// rather than a default. Every accepted name here is already in capitals, so the test does not
// settle what a lower-case name does. Demo is a valid back-end, yet the whole-text test below has
// no row for it.
TEST(QuerySets, SelectsTheBackEndByItsUpperCasedName) {
  struct Row {
    const char* name;
    TextView sistema;
    std::optional<Backend> expected;
  };
  const Row rows[] = {
      {"vortela", u"VORTELA", Backend::Vortela},
      {"kimbraq", u"KIMBRAQ", Backend::Kimbraq},
      {"plendor", u"PLENDOR", Backend::Plendor},
      {"demo", u"DEMO", Backend::Demo},
      {"leading blank", u" PLENDOR", std::nullopt},
      {"trailing blank", u"VORTELA ", std::nullopt},
      {"empty", u"", std::nullopt},
      {"another system", u"SOFTRESTAURANT", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Sync::SelectBackend(row.sistema), row.expected);
  }
}

TEST(QuerySets, GivesEachBackEndItsWholeTexts) {
  struct Row {
    const char* name;
    Text actual;
    Text expected;
  };
  // The counts 0 and -1 show that the number is written as given, without clamping, so choosing a
  // sensible one is left to the caller. Vortela is asked for 3 and still answers with its fixed
  // top 10.
  const Row rows[] = {
      {"vortela list ignores the ticket count", Sync::TicketListQuery(Backend::Vortela, 3),
       VortelaTicketList()},
      {"kimbraq list", Sync::TicketListQuery(Backend::Kimbraq, 3), KimbraqTicketList(u"3")},
      {"kimbraq list with no tickets", Sync::TicketListQuery(Backend::Kimbraq, 0),
       KimbraqTicketList(u"0")},
      {"kimbraq list with a negative count", Sync::TicketListQuery(Backend::Kimbraq, -1),
       KimbraqTicketList(u"-1")},
      {"plendor list, the count in both sources", Sync::TicketListQuery(Backend::Plendor, 5),
       PlendorTicketList(u"5")},
      {"vortela items", Sync::ItemQuery(Backend::Vortela), VortelaItemQuery()},
      {"kimbraq items", Sync::ItemQuery(Backend::Kimbraq), KimbraqItemQuery()},
      {"plendor items, the code in both sources", Sync::ItemQuery(Backend::Plendor),
       PlendorItemQuery()},
      {"vortela mark", Sync::MarkStatement(Backend::Vortela),
       u"update cuenta set cfdi_sincronizado = 1 where cfdi_codigo_unico = ?"},
      {"kimbraq mark", Sync::MarkStatement(Backend::Kimbraq),
       u"update RE_Remisiones set idcheckit = 1 where FolioUnico = ?"},
      {"plendor mark", Sync::MarkStatement(Backend::Plendor),
       u"update cheques set enviadorw = 1 where codigo_unico_af = ?"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ToUtf8(row.actual), ToUtf8(row.expected));
  }
}

// The count must select exactly what the list selects, only without its row limit: the
// conditions of each source are the list's own, letter for letter.
TEST(QuerySets, CountsThePendingTicketsByTheListsOwnConditions) {
  // Counts matches by searching again one character after each hit, so overlapping ones count too:
  // "aa" occurs twice in "aaa". A text that is not found gives 0.
  const auto occurrences = [](const Text& text, const Text& part) {
    int count = 0;
    for (size_t at = text.find(part); at != Text::npos; at = text.find(part, at + 1)) {
      ++count;
    }
    return count;
  };
  for (const auto backend : {Sync::Backend::Vortela, Sync::Backend::Kimbraq}) {
    SCOPED_TRACE(static_cast<int>(backend));
    const Text count = Sync::PendingCountQuery(backend);
    EXPECT_TRUE(count.starts_with(u"select count(*) as pendientes from "));
    // The first " from " is the outer one, since nothing before it in the expected opening
    // contains another. Everything from there on must stand in the list as one unbroken piece, so
    // a condition changed or reordered in only one of the two texts brings the count to 0.
    const Text fromAndWhere = count.substr(count.find(u" from "));
    EXPECT_EQ(occurrences(Sync::TicketListQuery(backend, 5), fromAndWhere), 1)
        << ToUtf8(fromAndWhere);
  }
  // Plendor is checked apart because its list reads two tables, and a join to meseros stands
  // between each table name and its conditions. The count's text goes straight from table to
  // conditions; the left join only supplies the waiter's name and filters out no ticket.
  const Text plendorCondition =
      u" where (ch.pagado=1 and ch.cierre is not null and cierre <> '') and enviadorw=0";
  const Text plendor = Sync::PendingCountQuery(Sync::Backend::Plendor);
  EXPECT_EQ(occurrences(Sync::TicketListQuery(Sync::Backend::Plendor, 5), plendorCondition), 2);
  EXPECT_EQ(occurrences(plendor, u"from tempcheques ch" + plendorCondition), 1);
  // This cannot match the tempcheques half by accident, because "from " must stand directly before
  // "cheques".
  EXPECT_EQ(occurrences(plendor, u"from cheques ch" + plendorCondition), 1);
  EXPECT_TRUE(plendor.ends_with(u" as pendientes"));
}
