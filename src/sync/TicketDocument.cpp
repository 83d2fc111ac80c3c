#include "sync/TicketDocument.h"

#include "base/NumberReading.h"
#include "base/NumberText.h"
#include "base/Rounding.h"
#include "base/RuntimeError.h"
#include "base/Variant.h"
#include "db/BaseDatos.h"
#include "db/Recordset.h"
#include "http/ConexionHttp.h"
#include "json/JsonNode.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace Sync {

namespace {

// The discount and withholding members are always zero: the text 0 or the integer 0.
const Variant ZeroText = Variant(u"0");
const Variant ZeroInteger = Variant::Integer(0);

// The column's value as text; NULL raises "Invalid use of Null".
Text TextOf(const Recordset& row, TextView column) {
  return row.Field(column).ToText();
}

double NumberOf(const Recordset& row, TextView column) {
  return ReadNumber(TextOf(row, column));
}

Variant NormalizedText(TextView text) {
  return Variant(NormalizeLineBreaks(text));
}

// A result the document cannot carry ends the cycle like any other arithmetic fault.
double Checked(double value) {
  if (!std::isfinite(value)) {
    RaiseError(ErrorNumber::Overflow);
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

// The payment form as the pattern "00" writes a number: rounded to a whole number and
// left-padded to two digits.
Text PaymentFormText(double number) {
  if (std::fabs(number) >= 1e18) {
    return NumberText(number);
  }
  return DigitPattern(std::llround(number), 2);
}

// Members are set by name directly, without a key Variant for every one of them.
void SetText(JsonNode& node, const char16_t* name, const Variant& value) {
  node.SetMember(name, value);
}

void SetNumber(JsonNode& node, const char16_t* name, double value) {
  node.SetMember(name, Checked(value));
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
    RaiseError(ErrorNumber::DivisionByZero);
  }
  double subtotal = RoundToDecimals(Checked(amount / (1 + rate)), 6);
  double tax = RoundToDecimals(Checked(rate * subtotal), 6);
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

// Removes every occurrence of pattern, scanning left to right without overlap.
void RemoveAll(Text& text, TextView pattern) {
  size_t write = 0;
  size_t read = 0;
  while (read < text.size()) {
    if (text.compare(read, pattern.size(), pattern) == 0) {
      read += pattern.size();
      continue;
    }
    text[write++] = text[read++];
  }
  text.resize(write);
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

AppendedTicket AppendTicketHeader(JsonNode& tickets, const Recordset& ticketRow,
                                  const Settings& settings) {
  Text folio = TextOf(ticketRow, u"folio");
  const Variant& uniqueCode = ticketRow.Field(u"cfdi_codigo_unico");
  AppendedTicket ticket;
  ticket.code =
      uniqueCode.IsNull() ? ComposedTicketCode(settings.id_Sucursal, folio) : uniqueCode.ToText();
  ticket.node = tickets.AddNewObject(Variant::Null());
  AppendHeader(*ticket.node, ticketRow, settings, folio, ticket.code);
  return ticket;
}

void AppendTicket(JsonNode& tickets, const Recordset& ticketRow, const Settings& settings,
                  const Text& itemQuery) {
  AppendedTicket ticket = AppendTicketHeader(tickets, ticketRow, settings);
  // The code reaches the query only as a bound value, once per marker.
  size_t markers = static_cast<size_t>(std::count(itemQuery.begin(), itemQuery.end(), u'?'));
  std::unique_ptr<Recordset> items =
      BaseDatos::OpenRecordset(itemQuery, std::vector<Text>(markers, ticket.code),
                               BaseDatos::CursorType::Static, BaseDatos::LockType::Optimistic);
  std::shared_ptr<JsonNode> articulos = ticket.node->AddNewArray(Variant(u"articulos"));
  if (!items) {
    RaiseError(ErrorNumber::ObjectNotSet); // the driver's errors are in the log already
  }
  AppendItems(*articulos, *items, settings);
}

void AppendItems(JsonNode& articulos, Recordset& items, const Settings& settings) {
  while (!items.Eof()) {
    AppendItem(articulos, items, settings);
    items.MoveNext();
  }
}

Text BuildRequestBody(const JsonNode& root) {
  Text text = root.JSON();
  RemoveAll(text, u"\\r\\n");
  RemoveAll(text, u"&");
  return ConexionHttp::AddFormField(Text(), u"data", text);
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
