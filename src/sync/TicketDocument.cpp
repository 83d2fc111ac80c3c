#include "sync/TicketDocument.h"

#include "base/Ansi.h"
#include "base/NumberReading.h"
#include "base/NumberText.h"
#include "base/Rounding.h"
#include "base/RuntimeError.h"
#include "base/Variant.h"
#include "db/BaseDatos.h"
#include "db/Recordset.h"
#include "http/FormEncoding.h"
#include "log/Log.h"
#include "json/JsonNode.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace Sync {

namespace {

// The discount and withholding members are always zero: the text 0 or the integer 0.
const Variant ZeroText = Variant(u"0");
const Variant ZeroInteger = Variant::Integer(0);

constexpr const char16_t* LeftOutLine = u"No fue posible preparar el ticket folio:";

// The column's value as text. NULL raises "Invalid use of Null" with the column as the
// error's source, so the line that leaves the ticket out tells the operator what to fix.
Text TextOf(const Recordset& row, TextView column) {
  const Variant& value = row.Field(column);
  if (value.IsNull()) {
    throw RuntimeError(ErrorNumber::InvalidUseOfNull, Text(column),
                       StandardDescription(ErrorNumber::InvalidUseOfNull));
  }
  return value.ToText();
}

// A value as text for a log line, which must be written whatever the value holds.
Text TextOrNothing(const Variant& value) {
  try {
    return value.IsNull() ? Text() : value.ToText();
  } catch (const RuntimeError&) {
    return Text();
  }
}

double NumberOf(const Recordset& row, TextView column) {
  return ReadNumber(TextOf(row, column));
}

bool IsHighSurrogate(char16_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}

bool IsLowSurrogate(char16_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

// A surrogate half without its partner is no character: a strict JSON decoder rejects its
// escape, and with it the whole document and every ticket in it. The database can hold
// one (its text is UTF-16 unchecked), so it becomes the replacement character instead.
Text WithoutLoneSurrogates(Text text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      ++i;
    } else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i])) {
      text[i] = 0xFFFD;
    }
  }
  return text;
}

Variant NormalizedText(TextView text) {
  return Variant(WithoutLoneSurrogates(NormalizeLineBreaks(text)));
}

// A result the document cannot carry leaves the ticket out like any other arithmetic
// fault; the member it was meant for is the error's source.
double Checked(double value, const char16_t* member) {
  if (!std::isfinite(value)) {
    throw RuntimeError(ErrorNumber::Overflow, member, StandardDescription(ErrorNumber::Overflow));
  }
  return value;
}

bool IsWholeNumberText(const Text& text) {
  size_t start = (!text.empty() && text[0] == u'-') ? 1 : 0;
  return text.size() > start &&
         std::all_of(text.begin() + static_cast<std::ptrdiff_t>(start), text.end(),
                     [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

// A whole number of at least the given count of digits, for texts of any length.
Text PadWholeNumberText(const Text& text, size_t digits) {
  bool negative = text[0] == u'-';
  Text magnitude = text.substr(negative ? 1 : 0);
  size_t firstSignificant = magnitude.find_first_not_of(u'0');
  magnitude.erase(0, firstSignificant == Text::npos ? magnitude.size() - 1 : firstSignificant);
  if (magnitude.size() < digits) {
    magnitude.insert(0, digits - magnitude.size(), u'0');
  }
  return negative && magnitude.find_first_not_of(u'0') != Text::npos ? u"-" + magnitude : magnitude;
}

// The payment form as the pattern "00" writes a number: rounded to a whole number, halves
// to even like every other rounding of the system, and left-padded to two digits.
Text PaymentFormText(double number) {
  if (std::fabs(number) >= 1e18) {
    return NumberText(number);
  }
  return DigitPattern(std::llround(RoundToDecimals(number, 0)), 2);
}

// Members are set by name directly, without a key Variant for every one of them.
void SetText(JsonNode& node, const char16_t* name, const Variant& value) {
  node.SetMember(name, value);
}

void SetNumber(JsonNode& node, const char16_t* name, double value) {
  node.SetMember(name, Checked(value, name));
}

void AppendHeader(JsonNode& ticket, const Recordset& row, const Settings& settings,
                  const Text& folio, const Text& code) {
  double saleAmount = NumberOf(row, u"importe_venta");
  double tax = NumberOf(row, u"impuesto");
  SetText(ticket, u"llave_empresa", NormalizedText(settings.LlaveEmpresa));
  SetText(ticket, u"llave_sucursal", NormalizedText(settings.LlaveSucursal));
  SetText(ticket, u"id_sucursal", NormalizedText(IntegerText(settings.id_Sucursal)));
  SetText(ticket, u"folio", NormalizedText(folio));
  SetText(ticket, u"codigo", NormalizedText(code));
  SetText(ticket, u"fecha_corte", NormalizedText(TextOf(row, u"fecha_corte")));
  SetText(ticket, u"fecha_venta", NormalizedText(TextOf(row, u"fecha_venta")));
  // Only the tax is rounded before the subtraction; the sale amount is used as it is.
  SetNumber(ticket, u"importe", saleAmount - RoundToDecimals(tax, 2));
  SetNumber(ticket, u"tras_iva", tax);
  SetNumber(ticket, u"tras_iva_porc", NumberOf(row, u"impuesto_porc") * 100);
  for (const char16_t* name : {u"ret_iva", u"ret_iva_porc", u"ret_isr", u"ret_isr_porc",
                               u"tras_ieps", u"tras_ieps_porc"}) {
    SetText(ticket, name, ZeroText);
  }
  SetText(ticket, u"descuento", ZeroInteger);
  SetText(ticket, u"descuento_porcentual", ZeroInteger);
  SetNumber(ticket, u"total", saleAmount);
  SetText(ticket, u"formapago", Variant(PaymentFormText(NumberOf(row, u"formapago"))));
  SetText(ticket, u"metodopago", NormalizedText(settings.MetodoPago));
  SetText(ticket, u"mesero", NormalizedText(TextOf(row, u"mesero")));
  SetNumber(ticket, u"personas", NumberOf(row, u"personas"));
  SetText(ticket, u"mesa", NormalizedText(TextOf(row, u"mesa")));
}

void AppendItem(JsonNode& articulos, const Recordset& row, const Settings& settings) {
  double amount = NumberOf(row, u"importe_venta");
  double rate = NumberOf(row, u"iva_porc");
  if (1 + rate == 0) {
    throw RuntimeError(ErrorNumber::DivisionByZero, u"iva_porc",
                       StandardDescription(ErrorNumber::DivisionByZero));
  }
  double subtotal = RoundToDecimals(Checked(amount / (1 + rate), u"importe"), 6);
  double tax = RoundToDecimals(Checked(rate * subtotal, u"tras_iva"), 6);
  std::shared_ptr<JsonNode> item = articulos.AddNewObject(Variant::Null());
  SetText(*item, u"nombre", NormalizedText(TextOf(row, u"nombre_completo")));
  SetText(*item, u"producto_clave", NormalizedText(settings.ProdClave));
  SetNumber(*item, u"valorunitario", NumberOf(row, u"unitario_venta"));
  SetNumber(*item, u"cantidad", NumberOf(row, u"cantidad"));
  SetText(*item, u"unidad", NormalizedText(settings.UnidadClave));
  SetNumber(*item, u"importe", subtotal);
  SetNumber(*item, u"tras_iva", tax);
  SetNumber(*item, u"tras_iva_porc", rate * 100);
  for (const char16_t* name : {u"ret_iva", u"ret_iva_porc", u"ret_isr", u"ret_isr_porc",
                               u"tras_ieps", u"tras_ieps_porc"}) {
    SetText(*item, name, ZeroText);
  }
  SetText(*item, u"descuento", ZeroInteger);
  SetNumber(*item, u"subtotal", subtotal);
  SetText(*item, u"descuento_porcentual", ZeroInteger);
}

// The escaped line break the writer gives a CR LF pair inside a text. The service may rely
// on the body holding neither it nor "&", so both are dropped from the document text.
constexpr TextView EscapedLineBreak = u"\\r\\n";

// A character the wire's code page lacks as the JSON escape that says the same in ASCII. It
// can only stand inside a JSON string (the member names are plain ASCII), so the service's
// JSON decoder gives back the very character instead of "?". Surrogate halves are escaped
// by the writer already, so what is left here is one code unit per character.
Text JsonEscape(char16_t c) {
  constexpr char16_t HexDigits[] = u"0123456789ABCDEF";
  Text escape = u"\\u";
  for (int shift = 12; shift >= 0; shift -= 4) {
    escape += HexDigits[(c >> shift) & 0x0F];
  }
  return escape;
}

} // namespace

SyncDocument NewSyncDocument() {
  SyncDocument document;
  document.root = std::make_shared<JsonNode>();
  document.root->Clear();
  document.root->SetIsArray(false);
  document.tickets = document.root->AddNewArray(Variant(u"Tickets"));
  return document;
}

Text ComposedTicketCode(int16_t branch, const Text& folio) {
  Text folioPart = IsWholeNumberText(folio) ? PadWholeNumberText(folio, 10) : folio;
  return DigitPattern(branch, 5) + folioPart;
}

NewTicket NewTicketHeader(const Recordset& ticketRow, const Settings& settings) {
  Text folio = TextOf(ticketRow, u"folio");
  const Variant& uniqueCode = ticketRow.Field(u"cfdi_codigo_unico");
  NewTicket ticket;
  ticket.code =
      uniqueCode.IsNull() ? ComposedTicketCode(settings.id_Sucursal, folio) : uniqueCode.ToText();
  ticket.node = std::make_shared<JsonNode>();
  AppendHeader(*ticket.node, ticketRow, settings, folio, ticket.code);
  return ticket;
}

void AppendTicket(JsonNode& tickets, const Recordset& ticketRow, const Settings& settings,
                  const Text& itemQuery) {
  // The ticket is built on a node of its own and attached only when complete, so a ticket
  // that fails half-way leaves nothing of itself in the document.
  NewTicket ticket = NewTicketHeader(ticketRow, settings);
  // The code reaches the query only as a bound value, once per marker.
  size_t markers = static_cast<size_t>(std::count(itemQuery.begin(), itemQuery.end(), u'?'));
  std::unique_ptr<Recordset> items =
      BaseDatos::OpenRecordset(itemQuery, std::vector<Text>(markers, ticket.code),
                               BaseDatos::CursorType::Static, BaseDatos::LockType::Optimistic);
  std::shared_ptr<JsonNode> articulos = ticket.node->AddNewArray(Variant(u"articulos"));
  if (!items) {
    // The driver's errors are in the log already.
    throw RuntimeError(ErrorNumber::ObjectNotSet, u"articulos",
                       StandardDescription(ErrorNumber::ObjectNotSet));
  }
  AppendItems(*articulos, *items, settings);
  tickets.SetItem(Variant::Null(), Variant::FromObject(ticket.node));
}

void AppendPendingTicket(JsonNode& tickets, const Recordset& ticketRow, const Settings& settings,
                         const Text& itemQuery) {
  try {
    AppendTicket(tickets, ticketRow, settings, itemQuery);
  } catch (const RuntimeError& error) {
    // The ticket stays pending and the others go on; the line names it as far as its row
    // can (a NULL folio or code shows as nothing).
    const Text folio = TextOrNothing(ticketRow.Field(u"folio"));
    const Variant& uniqueCode = ticketRow.Field(u"cfdi_codigo_unico");
    const Text code = !uniqueCode.IsNull() ? TextOrNothing(uniqueCode)
                      : folio.empty()      ? Text()
                                           : ComposedTicketCode(settings.id_Sucursal, folio);
    Log::WriteLog(LeftOutLine + folio + u" codigo:" + code + u" " + ErrorDetail(error));
  }
}

void AppendItems(JsonNode& articulos, Recordset& items, const Settings& settings) {
  while (!items.Eof()) {
    AppendItem(articulos, items, settings);
    items.MoveNext();
  }
}

Text BuildRequestBody(const JsonNode& root) {
  const Text text = root.JSON();
  const TextView document(text);
  // The field string AddFormField makes of "data" and the cleaned text, built in one pass
  // over the document: a cycle's document runs to megabytes, and every copy of it counts.
  // Runs of characters that go out as they are, encoded, are appended a run at a time.
  Text body = u"data=";
  body.reserve(text.size() + text.size() / 3 * 2 + 6);
  size_t runStart = 0;
  size_t at = 0;
  auto endRun = [&] { AppendFormEncoded(body, document.substr(runStart, at - runStart)); };
  while (at < document.size()) {
    // Escaped line breaks go first, scanning left to right without overlap; an "&" can
    // never begin one, so dropping it in the same pass removes exactly what two passes
    // would.
    if (document.substr(at, EscapedLineBreak.size()) == EscapedLineBreak) {
      endRun();
      at += EscapedLineBreak.size();
      runStart = at;
      continue;
    }
    const char16_t c = document[at];
    if (c == u'&' || (c >= 0x80 && !AnsiByte(c))) {
      endRun();
      if (c != u'&') {
        AppendFormEncoded(body, JsonEscape(c));
      }
      runStart = ++at;
      continue;
    }
    ++at;
  }
  endRun();
  return body + u"&";
}

Text NormalizeLineBreaks(TextView text) {
  if (text.find_first_of(u"\r\n") == TextView::npos) {
    return Text(text);
  }
  Text out;
  out.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c == u'\r') {
      out += u"\r\n";
      if (i + 1 < text.size() && text[i + 1] == u'\n') {
        ++i;
      }
    } else if (c == u'\n') {
      out += u"\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

} // namespace Sync
