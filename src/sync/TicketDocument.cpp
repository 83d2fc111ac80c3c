#include "sync/TicketDocument.h"

#include "base/NumberReading.h"
#include "base/NumberText.h"
#include "base/Rounding.h"
#include "base/RuntimeError.h"
#include "base/Variant.h"
#include "db/BaseDatos.h"
#include "db/Recordset.h"
#include "log/Log.h"
#include "json/JsonNode.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace Sync {

namespace {

// The member names, each hashed once while compiling.
constexpr JsonMemberName LlaveEmpresa = u"llave_empresa";
constexpr JsonMemberName LlaveSucursal = u"llave_sucursal";
constexpr JsonMemberName IdSucursal = u"id_sucursal";
constexpr JsonMemberName Folio = u"folio";
constexpr JsonMemberName Codigo = u"codigo";
constexpr JsonMemberName FechaCorte = u"fecha_corte";
constexpr JsonMemberName FechaVenta = u"fecha_venta";
constexpr JsonMemberName Importe = u"importe";
constexpr JsonMemberName TrasIva = u"tras_iva";
constexpr JsonMemberName TrasIvaPorc = u"tras_iva_porc";
constexpr JsonMemberName Descuento = u"descuento";
constexpr JsonMemberName DescuentoPorcentual = u"descuento_porcentual";
constexpr JsonMemberName Total = u"total";
constexpr JsonMemberName FormaPago = u"formapago";
constexpr JsonMemberName MetodoPago = u"metodopago";
constexpr JsonMemberName Mesero = u"mesero";
constexpr JsonMemberName Personas = u"personas";
constexpr JsonMemberName Mesa = u"mesa";
constexpr JsonMemberName Nombre = u"nombre";
constexpr JsonMemberName ProductoClave = u"producto_clave";
constexpr JsonMemberName ValorUnitario = u"valorunitario";
constexpr JsonMemberName Cantidad = u"cantidad";
constexpr JsonMemberName Unidad = u"unidad";
constexpr JsonMemberName Subtotal = u"subtotal";
// The withholding members: always the text 0.
constexpr JsonMemberName Withholdings[] = {u"ret_iva",      u"ret_iva_porc", u"ret_isr",
                                           u"ret_isr_porc", u"tras_ieps",    u"tras_ieps_porc"};

// The discount members are always the integer 0.
const Variant ZeroInteger = Variant::Integer(0);

constexpr const char16_t* LeftOutLine = u"No fue posible preparar el ticket folio:";

// The column's value. NULL raises "Invalid use of Null" with the column as the error's
// source, so the line that leaves the ticket out tells the operator what to fix.
const Variant& ValueOf(const Recordset& row, TextView column) {
  const Variant& value = row.Field(column);
  if (value.IsNull()) {
    throw RuntimeError(ErrorNumber::InvalidUseOfNull, Text(column),
                       StandardDescription(ErrorNumber::InvalidUseOfNull));
  }
  return value;
}

// The column's value as text: the text itself when it is one, else its text form, kept in
// `converted`.
TextView TextOf(const Recordset& row, TextView column, Text& converted) {
  const Variant& value = ValueOf(row, column);
  if (value.IsText()) {
    return value.TextValue();
  }
  converted = value.ToText();
  return converted;
}

// A value as text for a log line, which must be written whatever the value holds.
Text TextOrNothing(const Variant& value) {
  try {
    return value.IsNull() ? Text() : value.ToText();
  } catch (const RuntimeError&) {
    return Text();
  }
}

// The number the column's text form reads as. The kinds a POS database gives most take a
// way that makes no text of its own: texts are read as they are, integers are exact, and a
// float is read back from its 15 significant digits.
double NumberOf(const Recordset& row, TextView column) {
  const Variant& value = ValueOf(row, column);
  switch (value.Kind()) {
  case VariantKind::String:
    return ReadNumber(value.TextValue());
  case VariantKind::Integer:
    return value.IntegerValue();
  case VariantKind::Long:
    return value.LongValue();
  case VariantKind::Byte:
    return value.ByteValue();
  case VariantKind::Double:
    if (std::isfinite(value.DoubleValue())) {
      char16_t digits[32];
      char16_t* end = GeneralNumberChars(digits, value.DoubleValue(), 15);
      return ReadNumber(TextView(digits, static_cast<size_t>(end - digits)));
    }
    break;
  default:
    break;
  }
  return ReadNumber(value.ToText());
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
void ReplaceLoneSurrogates(Text& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      ++i;
    } else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i])) {
      text[i] = 0xFFFD;
    }
  }
}

// Whether the text has a line break or a surrogate half, which the document writes
// differently; most texts have neither and go in as they are.
bool NeedsNormalizing(TextView text) {
  for (char16_t c : text) {
    // Line breaks are below U+000E and surrogates from U+D800 on: one comparison tells
    // most characters apart from both.
    if (static_cast<char16_t>(c - 0x0E) >= 0xD800 - 0x0E &&
        (c == u'\r' || c == u'\n' || (c & 0xF800) == 0xD800)) {
      return true;
    }
  }
  return false;
}

void SetText(JsonNode& node, const JsonMemberName& name, TextView text) {
  if (NeedsNormalizing(text)) {
    Text normalized = NormalizeLineBreaks(text);
    ReplaceLoneSurrogates(normalized);
    node.SetMemberText(name, normalized);
    return;
  }
  node.SetMemberText(name, text);
}

// A result the document cannot carry leaves the ticket out like any other arithmetic
// fault; the member it was meant for is the error's source.
double Checked(double value, const JsonMemberName& member) {
  if (!std::isfinite(value)) {
    throw RuntimeError(ErrorNumber::Overflow, Text(member.text),
                       StandardDescription(ErrorNumber::Overflow));
  }
  return value;
}

void SetNumber(JsonNode& node, const JsonMemberName& name, double value) {
  node.SetMember(name, Checked(value, name));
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

void AppendHeader(JsonNode& ticket, const Recordset& row, const Settings& settings,
                  const Text& folio, const Text& code) {
  double saleAmount = NumberOf(row, u"importe_venta");
  double tax = NumberOf(row, u"impuesto");
  Text converted;
  SetText(ticket, LlaveEmpresa, settings.LlaveEmpresa);
  SetText(ticket, LlaveSucursal, settings.LlaveSucursal);
  SetText(ticket, IdSucursal, IntegerText(settings.id_Sucursal));
  SetText(ticket, Folio, folio);
  SetText(ticket, Codigo, code);
  SetText(ticket, FechaCorte, TextOf(row, u"fecha_corte", converted));
  SetText(ticket, FechaVenta, TextOf(row, u"fecha_venta", converted));
  // Only the tax is rounded before the subtraction; the sale amount is used as it is.
  SetNumber(ticket, Importe, saleAmount - RoundToDecimals(tax, 2));
  SetNumber(ticket, TrasIva, tax);
  SetNumber(ticket, TrasIvaPorc, NumberOf(row, u"impuesto_porc") * 100);
  for (const JsonMemberName& name : Withholdings) {
    ticket.SetMemberText(name, u"0");
  }
  ticket.SetMember(Descuento, ZeroInteger);
  ticket.SetMember(DescuentoPorcentual, ZeroInteger);
  SetNumber(ticket, Total, saleAmount);
  ticket.SetMemberText(FormaPago, PaymentFormText(NumberOf(row, u"formapago")));
  SetText(ticket, MetodoPago, settings.MetodoPago);
  SetText(ticket, Mesero, TextOf(row, u"mesero", converted));
  SetNumber(ticket, Personas, NumberOf(row, u"personas"));
  SetText(ticket, Mesa, TextOf(row, u"mesa", converted));
}

void AppendItem(JsonNode& articulos, const Recordset& row, const Settings& settings) {
  double amount = NumberOf(row, u"importe_venta");
  double rate = NumberOf(row, u"iva_porc");
  if (1 + rate == 0) {
    throw RuntimeError(ErrorNumber::DivisionByZero, u"iva_porc",
                       StandardDescription(ErrorNumber::DivisionByZero));
  }
  double subtotal = RoundToDecimals(Checked(amount / (1 + rate), Importe), 6);
  double tax = RoundToDecimals(Checked(rate * subtotal, TrasIva), 6);
  std::shared_ptr<JsonNode> item = articulos.AddNewObject(Variant::Null());
  Text converted;
  SetText(*item, Nombre, TextOf(row, u"nombre_completo", converted));
  SetText(*item, ProductoClave, settings.ProdClave);
  SetNumber(*item, ValorUnitario, NumberOf(row, u"unitario_venta"));
  SetNumber(*item, Cantidad, NumberOf(row, u"cantidad"));
  SetText(*item, Unidad, settings.UnidadClave);
  SetNumber(*item, Importe, subtotal);
  SetNumber(*item, TrasIva, tax);
  SetNumber(*item, TrasIvaPorc, rate * 100);
  for (const JsonMemberName& name : Withholdings) {
    item->SetMemberText(name, u"0");
  }
  item->SetMember(Descuento, ZeroInteger);
  SetNumber(*item, Subtotal, subtotal);
  item->SetMember(DescuentoPorcentual, ZeroInteger);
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

TicketInProgress::TicketInProgress(JsonNode& tickets, const Recordset& ticketRow,
                                   const Settings& settings)
    : tickets_(tickets) {
  node_ = tickets.AddNewObject(Variant::Null());
  position_ = tickets.Count();
  try {
    Text converted;
    const Text folio(TextOf(ticketRow, u"folio", converted));
    const Variant& uniqueCode = ticketRow.Field(u"cfdi_codigo_unico");
    code_ =
        uniqueCode.IsNull() ? ComposedTicketCode(settings.id_Sucursal, folio) : uniqueCode.ToText();
    AppendHeader(*node_, ticketRow, settings, folio, code_);
  } catch (...) {
    Abandon();
    throw;
  }
}

TicketInProgress::~TicketInProgress() {
  if (!finished_) {
    Abandon();
  }
}

JsonNode& TicketInProgress::Items() {
  if (!items_) {
    static const Variant Articulos(u"articulos");
    items_ = node_->AddNewArray(Articulos);
  }
  return *items_;
}

void TicketInProgress::Abandon() noexcept {
  // The ticket is the array's last item as long as it is being built.
  if (tickets_.Count() == position_) {
    tickets_.Remove(Variant::Long(position_));
  }
}

Text AppendTicket(JsonNode& tickets, const Recordset& ticketRow, const Settings& settings,
                  const Text& itemQuery, BaseDatos::Connection& connection) {
  TicketInProgress ticket(tickets, ticketRow, settings);
  // The code reaches the query only as a bound value, once per marker.
  size_t markers = static_cast<size_t>(std::count(itemQuery.begin(), itemQuery.end(), u'?'));
  std::unique_ptr<Recordset> items =
      connection.OpenRecordset(itemQuery, std::vector<Text>(markers, ticket.Code()),
                               BaseDatos::CursorType::Static, BaseDatos::LockType::Optimistic);
  if (!items) {
    // The driver's errors are in the log already.
    throw RuntimeError(ErrorNumber::ObjectNotSet, u"articulos",
                       StandardDescription(ErrorNumber::ObjectNotSet));
  }
  AppendItems(ticket.Items(), *items, settings);
  ticket.Finish();
  return ticket.Code();
}

std::optional<Text> AppendPendingTicket(JsonNode& tickets, const Recordset& ticketRow,
                                        const Settings& settings, const Text& itemQuery,
                                        BaseDatos::Connection& connection) {
  try {
    return AppendTicket(tickets, ticketRow, settings, itemQuery, connection);
  } catch (const RuntimeError& error) {
    // The ticket stays pending and the others go on; the line names it as far as its row
    // can (a NULL folio or code shows as nothing).
    const Text folio = TextOrNothing(ticketRow.Field(u"folio"));
    const Variant& uniqueCode = ticketRow.Field(u"cfdi_codigo_unico");
    const Text code = !uniqueCode.IsNull() ? TextOrNothing(uniqueCode)
                      : folio.empty()      ? Text()
                                           : ComposedTicketCode(settings.id_Sucursal, folio);
    Log::WriteLog(LeftOutLine + folio + u" codigo:" + code + u" " + ErrorDetail(error));
    return std::nullopt;
  }
}

void AppendItems(JsonNode& articulos, Recordset& items, const Settings& settings) {
  while (!items.Eof()) {
    AppendItem(articulos, items, settings);
    items.MoveNext();
  }
}

Text NormalizeLineBreaks(TextView text) {
  Text out;
  size_t lineStart = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'\r' && text[i] != u'\n') {
      continue;
    }
    out.append(text.substr(lineStart, i - lineStart));
    out.append(u"\r\n");
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
      ++i;
    }
    lineStart = i + 1;
  }
  out.append(text.substr(lineStart));
  return out;
}

} // namespace Sync
