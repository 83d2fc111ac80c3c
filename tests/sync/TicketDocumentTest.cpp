/*
 * Checks how ticket and item rows become the JSON sync document, mostly by comparing exact output
 * text. Rows are built in memory as Recordsets, turned into text by HeaderText or ItemsText, and
 * compared with table entries whose names SCOPED_TRACE adds to a failure message. The document
 * tests work on a shared array: a TicketInProgress adds its node on construction, items go in
 * through Items(), and Finish() must run before the scope ends or the node is taken out again.
 */
#include "sync/TicketDocument.h"

#include "base/RuntimeError.h"
#include "db/Recordset.h"
#include "json/JsonNode.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

// ProdClave and UnidadClave reappear as producto_clave and unidad in the expected item text, so
// changing them here breaks those literals.
Settings DefaultSettings() {
  Settings settings;
  settings.id_Sucursal = 1;
  settings.MetodoPago = u"PUE";
  settings.ProdClave = u"90101501";
  settings.UnidadClave = u"E48";
  return settings;
}

// Values match the columns by position: quantity, name, unit price, amount, tax rate. A reordered
// row would still build but feed the wrong column.
Recordset ItemRows(std::vector<Recordset::Row> rows) {
  return Recordset(
      {u"cantidad", u"nombre_completo", u"unitario_venta", u"importe_venta", u"iva_porc"},
      std::move(rows), BaseDatos::CursorType::Static, BaseDatos::LockType::Optimistic);
}

// One ticket row that holds the given payment form and date.
Recordset TicketRow(const Variant& paymentForm, const Variant& date = Variant(u"2023-01-10")) {
  // The date argument fills only fecha_corte; fecha_venta stays fixed. Passing Null there is how
  // the last test makes the header fail.
  return Recordset(
      {u"folio", u"cfdi_codigo_unico", u"fecha_corte", u"fecha_venta", u"impuesto",
       u"importe_venta", u"impuesto_porc", u"formapago", u"mesero", u"personas", u"mesa"},
      {{Variant(u"1"), Variant(u"A"), date, Variant(u"2023-01-10"), Variant(u"16"), Variant(u"116"),
        Variant(u"0.16"), paymentForm, Variant(u"ANA"), Variant(u"2"), Variant(u"5")}},
      BaseDatos::CursorType::Static, BaseDatos::LockType::Optimistic);
}

// The header members of one ticket row that holds the given payment form.
Text HeaderText(const Variant& paymentForm) {
  const Recordset row = TicketRow(paymentForm);
  JsonNode tickets;
  tickets.SetIsArray(true);
  Sync::TicketInProgress ticket(tickets, row, DefaultSettings());
  // Finish() is not called, so the node must be turned into text here, while the ticket is still
  // alive. The returned Text is built before the locals are destroyed.
  return ticket.Node().JSON();
}

Text ItemsText(Recordset items) {
  JsonNode articulos;
  articulos.SetIsArray(true);
  // Errors are not caught here, so the test for items that cannot be written sees them with their
  // number and source intact.
  Sync::AppendItems(articulos, items, DefaultSettings());
  return articulos.JSON();
}

} // namespace

TEST(NormalizeLineBreaks, WritesEveryLineBreakAsCrLf) {
  struct Row {
    const char* name;
    TextView text;
    TextView expected;
  };
  // A CR directly followed by LF is one break, but LF followed by CR is two, hence four characters
  // for the "LF CR" row.
  const Row rows[] = {
      {"no line break", u"CAFE", u"CAFE"},   {"CR LF unchanged", u"a\r\nb", u"a\r\nb"},
      {"lone LF", u"a\nb", u"a\r\nb"},       {"lone CR", u"a\rb", u"a\r\nb"},
      {"two CRs", u"a\r\rb", u"a\r\n\r\nb"}, {"CR at the end", u"a\r", u"a\r\n"},
      {"LF CR", u"\n\r", u"\r\n\r\n"},       {"empty", u"", u""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Sync::NormalizeLineBreaks(row.text), row.expected);
  }
}

TEST(TicketDocument, ComposesTheCodeOfATicketWithoutOne) {
  struct Row {
    const char* name;
    int16_t branch;
    Text folio;
    TextView expected;
  };
  // The code is the branch padded to five digits, then a numeric folio padded to ten: branch 12
  // and folio 0042 give 00012 and 0000000042. Longer folios are not cut, and a folio with letters
  // or an empty one gets no padding.
  const Row rows[] = {
      {"whole folio", 1, u"1234", u"000010000001234"},
      {"leading zeros", 12, u"0042", u"000120000000042"},
      {"longer than ten digits", 1, u"123456789012", u"00001123456789012"},
      {"folio with letters stays", 1, u"A-17", u"00001A-17"},
      {"empty folio", 1, u"", u"00001"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Sync::ComposedTicketCode(row.branch, row.folio), row.expected);
  }
}

TEST(TicketDocument, StartsWithAnEmptyTicketArray) {
  Sync::SyncDocument document = Sync::NewSyncDocument();
  EXPECT_EQ(document.root->JSON(), u"{\"Tickets\":[]}");
}

TEST(TicketDocument, WritesItemAmountsRoundedToSixDecimals) {
  // The first row holds doubles and the second mostly text, since columns may arrive as either.
  Text text = ItemsText(ItemRows(
      {{Variant::Double(2), Variant(u"CAFE"), Variant::Double(58), Variant::Double(116),
        Variant::Double(0.16)},
       {Variant(u"1"), Variant(u"PAN"), Variant(u"10"), Variant(u"10"), Variant(u"0.16")}}));
  // Amounts include tax and are split by the rate: 116 / 1.16 gives importe 100 and tax 16, while
  // 10 / 1.16 gives 8.62069 and 1.37931. The unit price is written as it came, tax included. The
  // comparison also fixes member order and which zeros are strings and which are numbers.
  EXPECT_EQ(
      text,
      u"[{\"nombre\":\"CAFE\",\"producto_clave\":\"90101501\",\"valorunitario\":58,"
      u"\"cantidad\":2,\"unidad\":\"E48\",\"importe\":100,\"tras_iva\":16,\"tras_iva_porc\":16,"
      u"\"ret_iva\":\"0\",\"ret_iva_porc\":\"0\",\"ret_isr\":\"0\",\"ret_isr_porc\":\"0\","
      u"\"tras_ieps\":\"0\",\"tras_ieps_porc\":\"0\",\"descuento\":0,\"subtotal\":100,"
      u"\"descuento_porcentual\":0},"
      u"{\"nombre\":\"PAN\",\"producto_clave\":\"90101501\",\"valorunitario\":10,"
      u"\"cantidad\":1,\"unidad\":\"E48\",\"importe\":8.62069,\"tras_iva\":1.37931,"
      u"\"tras_iva_porc\":16,\"ret_iva\":\"0\",\"ret_iva_porc\":\"0\",\"ret_isr\":\"0\","
      u"\"ret_isr_porc\":\"0\",\"tras_ieps\":\"0\",\"tras_ieps_porc\":\"0\",\"descuento\":0,"
      u"\"subtotal\":8.62069,\"descuento_porcentual\":0}]");
}

TEST(TicketDocument, WritesThePaymentFormAsTwoDigitsRoundedHalfToEven) {
  struct Row {
    const char* name;
    Variant paymentForm;
    const char16_t* expected;
  };
  const Row rows[] = {
      {"one digit", Variant(u"1"), u"01"},
      {"two digits", Variant(u"28"), u"28"},
      {"number column", Variant::Double(3), u"03"},
      {"half goes down to even", Variant(u"2.5"), u"02"},
      {"half goes up to even", Variant(u"3.5"), u"04"},
      {"half of one to zero", Variant(u"0.5"), u"00"},
      {"more than half", Variant(u"2.51"), u"03"},
      {"no leading number", Variant(u"tarjeta"), u"00"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Text header = HeaderText(row.paymentForm);
    // The quotes are part of the search, so an unpadded, longer or unquoted value does not match.
    EXPECT_NE(header.find(u"\"formapago\":\"" + Text(row.expected) + u"\""), Text::npos)
        << ToUtf8(header);
  }
}

TEST(TicketDocument, ReplacesLoneSurrogatesSoTheDocumentStaysDecodable) {
  struct Row {
    const char* name;
    Text nombre;
    std::string decoded;
  };
  const Row rows[] = {
      {"pair kept", u"a\U0001F600b", "a😀b"},
      {"lone high half", Text(u"a") + char16_t(0xD83D) + u"b", "a\uFFFDb"},
      {"lone low half", Text(u"a") + char16_t(0xDE00), "a\uFFFD"},
      {"high half at the end", Text(u"a") + char16_t(0xD83D), "a\uFFFD"},
      {"two high halves before a low one", Text(u"\xD83D\xD83D\xDE00"), "\uFFFD😀"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Text text = ItemsText(ItemRows(
        {{Variant(u"1"), Variant(row.nombre), Variant(u"1"), Variant(u"1"), Variant(u"0.16")}}));
    // The parser throws on invalid UTF-8, so this checks that the text decodes as well as what the
    // name holds.
    EXPECT_EQ(nlohmann::json::parse(ToUtf8(text))[0]["nombre"], row.decoded);
  }
}

TEST(TicketDocument, RaisesOnItemsItCannotWriteNamingTheColumnOrMember) {
  struct Row {
    const char* name;
    Recordset::Row item;
    int32_t error;
    const char16_t* source;
  };
  // The source is the input column when reading or dividing fails, but the output member when the
  // result cannot be written: 1e308 / (1 - 0.9999) is about 1e312, beyond a double, and is
  // reported under importe.
  const Row rows[] = {
      {"tax rate of -1 divides by zero",
       {Variant(u"1"), Variant(u"X"), Variant(u"1"), Variant(u"1"), Variant(u"-1")},
       ErrorNumber::DivisionByZero,
       u"iva_porc"},
      {"NULL name",
       {Variant(u"1"), Variant::Null(), Variant(u"1"), Variant(u"1"), Variant(u"0.16")},
       ErrorNumber::InvalidUseOfNull,
       u"nombre_completo"},
      {"amount beyond a double",
       {Variant(u"1"), Variant(u"X"), Variant(u"1"), Variant(u"1e308"), Variant(u"-0.9999")},
       ErrorNumber::Overflow,
       u"importe"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    try {
      ItemsText(ItemRows({row.item}));
      ADD_FAILURE() << "no error";
    } catch (const RuntimeError& error) {
      EXPECT_EQ(error.Number(), row.error);
      EXPECT_EQ(error.Source(), row.source);
    }
  }
}

TEST(TicketDocument, TakesAnUnfinishedTicketBackOutOfTheArray) {
  Sync::SyncDocument document = Sync::NewSyncDocument();
  {
    Sync::TicketInProgress ticket(*document.tickets, TicketRow(Variant(u"4")), DefaultSettings());
    ticket.Finish();
  }
  const Text oneTicket = document.root->JSON();
  // An assertion that stops the test, because the later comparisons are meaningless unless the
  // finished ticket was kept.
  ASSERT_EQ(document.tickets->Count(), 1);

  // Given up after its header, as when its items cannot be read or written.
  {
    Sync::TicketInProgress ticket(*document.tickets, TicketRow(Variant(u"4")), DefaultSettings());
    Recordset items =
        ItemRows({{Variant(u"1"), Variant(u"X"), Variant(u"1"), Variant(u"1"), Variant(u"0.16")}});
    Sync::AppendItems(ticket.Items(), items, DefaultSettings());
    // Shows that the unfinished ticket really is in the array, so the comparison after the scope
    // proves a removal.
    EXPECT_EQ(document.tickets->Count(), 2);
  }
  EXPECT_EQ(document.root->JSON(), oneTicket);

  // Failing in its own header.
  EXPECT_THROW(Sync::TicketInProgress(*document.tickets, TicketRow(Variant(u"4"), Variant::Null()),
                                      DefaultSettings()),
               RuntimeError);
  // A constructor that throws gets no destructor call for its own object, so this case needs a
  // removal path separate from the one above.
  EXPECT_EQ(document.root->JSON(), oneTicket);
}
