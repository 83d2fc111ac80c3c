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
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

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

// NormalizeLineBreaks into a buffer the caller keeps, a line at a time.
void NormalizeLineBreaksInto(Text& out, TextView text) {
  out.clear();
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
    // One buffer for them all: every item name with a line break comes here.
    thread_local Text normalized;
    NormalizeLineBreaksInto(normalized, text);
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

// The escaped line break the writer gives a CR LF pair inside a text. The service may rely
// on the body holding neither it nor "&", so both are dropped from the document text.
constexpr TextView EscapedLineBreak = u"\\r\\n";

// The longest form a character of the document takes in the body: "\uXXXX" form-encoded,
// the backslash escaped and the rest unreserved.
constexpr size_t WidestEncoding = 8;

// Eight code units of the document, one bit per unit in each mask: those the body
// carries encoded (ASCII outside the unreserved letters, digits and "-._~"), and those
// that need a closer look (a backslash, which may begin an escaped line break, "&", and
// anything outside ASCII).
struct UnitClasses {
  unsigned encoded;
  unsigned special;
};

UnitClasses Classify(const char16_t* text) {
#if defined(__SSE2__) || defined(_M_X64)
  const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
  // lo <= unit <= hi without sign, as a signed comparison with the sign bits flipped.
  auto within = [](__m128i unit, short lo, short hi) {
    const __m128i offset = _mm_xor_si128(_mm_sub_epi16(unit, _mm_set1_epi16(lo)),
                                         _mm_set1_epi16(static_cast<short>(0x8000)));
    return _mm_cmplt_epi16(offset, _mm_set1_epi16(static_cast<short>((hi - lo + 1) ^ 0x8000)));
  };
  __m128i plain = within(units, u'0', u'9');
  plain = _mm_or_si128(plain, within(_mm_or_si128(units, _mm_set1_epi16(0x20)), u'a', u'z'));
  plain = _mm_or_si128(plain, within(units, u'-', u'.'));
  plain = _mm_or_si128(plain, _mm_cmpeq_epi16(units, _mm_set1_epi16(u'_')));
  plain = _mm_or_si128(plain, _mm_cmpeq_epi16(units, _mm_set1_epi16(u'~')));
  __m128i special = _mm_cmpeq_epi16(units, _mm_set1_epi16(u'\\'));
  special = _mm_or_si128(special, _mm_cmpeq_epi16(units, _mm_set1_epi16(u'&')));
  special = _mm_or_si128(special, _mm_xor_si128(within(units, 0, 0x7F), _mm_set1_epi16(-1)));
  // One bit per unit: the 16-bit lanes packed to bytes first.
  const __m128i none = _mm_setzero_si128();
  return {static_cast<unsigned>(~_mm_movemask_epi8(_mm_packs_epi16(plain, none)) & 0xFF),
          static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(special, none)) & 0xFF)};
#else
  UnitClasses classes{0, 0};
  for (unsigned lane = 0; lane < 8; ++lane) {
    const char16_t c = text[lane];
    if (c >= 0x80 || c == u'\\' || c == u'&') {
      classes.special |= 1u << lane;
    } else if (FormEncodedBytes[c].length != 1) {
      classes.encoded |= 1u << lane;
    }
  }
  return classes;
#endif
}

// Writes the body form of the document text from `at` on, stopping at the first
// character from `stop` on, into `out`, which has room for every character to take its
// widest form and sixteen characters more. Returns where it stopped: an escaped line
// break can take it up to three characters past `stop`.
//
// Escaped line breaks are found first, left to right without overlap; an "&" can never
// begin one, so dropping it in the same pass removes exactly what two passes would.
size_t WriteBodyText(TextView document, size_t at, size_t stop, char16_t*& out) {
  constexpr char16_t HexDigits[] = u"0123456789ABCDEF";
  char16_t* write = out;
  while (at < stop) {
    // Eight characters at a time while none needs a closer look: the plain ones are
    // copied a run at a time, the others written from the table.
    if (at + 8 <= stop) {
      const UnitClasses classes = Classify(document.data() + at);
      if (classes.special == 0) {
        char16_t units[16] = {}; // the eight, and room to copy any run as a whole word
        std::memcpy(units, document.data() + at, 8 * sizeof(char16_t));
        unsigned from = 0;
        for (unsigned encoded = classes.encoded; encoded != 0; encoded &= encoded - 1) {
          const auto lane = static_cast<unsigned>(std::countr_zero(encoded));
          std::memcpy(write, units + from, 8 * sizeof(char16_t));
          write += lane - from;
          write = WriteFormEncoded(write, static_cast<unsigned char>(units[lane]));
          from = lane + 1;
        }
        std::memcpy(write, units + from, 8 * sizeof(char16_t));
        write += 8 - from;
        at += 8;
        continue;
      }
    }
    const char16_t c = document[at];
    if (c < 0x80) {
      if (c == u'\\' && document.compare(at, EscapedLineBreak.size(), EscapedLineBreak) == 0) {
        at += EscapedLineBreak.size();
        continue;
      }
      if (c != u'&') {
        write = WriteFormEncoded(write, static_cast<unsigned char>(c));
      }
      ++at;
      continue;
    }
    // A character the wire's code page lacks goes as the JSON escape that says the same in
    // ASCII. It can only stand inside a JSON string (the member names are plain ASCII), so
    // the service's JSON decoder gives back the very character instead of "?". Surrogate
    // halves are escaped by the writer already, so what is left here is one code unit per
    // character.
    if (std::optional<char> byte = AnsiByte(c)) {
      write = WriteFormEncoded(write, static_cast<unsigned char>(*byte));
    } else {
      write = WriteFormEncoded(write, '\\');
      *write++ = u'u';
      for (int shift = 12; shift >= 0; shift -= 4) {
        *write++ = HexDigits[(c >> shift) & 0x0F];
      }
    }
    ++at;
  }
  out = write;
  return at;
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

void AppendTicket(JsonNode& tickets, const Recordset& ticketRow, const Settings& settings,
                  const Text& itemQuery) {
  TicketInProgress ticket(tickets, ticketRow, settings);
  // The code reaches the query only as a bound value, once per marker.
  size_t markers = static_cast<size_t>(std::count(itemQuery.begin(), itemQuery.end(), u'?'));
  std::unique_ptr<Recordset> items =
      BaseDatos::OpenRecordset(itemQuery, std::vector<Text>(markers, ticket.Code()),
                               BaseDatos::CursorType::Static, BaseDatos::LockType::Optimistic);
  if (!items) {
    // The driver's errors are in the log already.
    throw RuntimeError(ErrorNumber::ObjectNotSet, u"articulos",
                       StandardDescription(ErrorNumber::ObjectNotSet));
  }
  AppendItems(ticket.Items(), *items, settings);
  ticket.Finish();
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
  // The field string AddFormField makes of "data" and the cleaned text, built straight
  // from the writer's buffer in one pass: a cycle's document runs to megabytes. The text
  // is encoded a slice at a time into a small buffer with room for the slice's widest
  // form, and appended from there, so the body itself is written once and never cleared
  // or measured beforehand.
  constexpr TextView FieldStart = u"data=";
  constexpr size_t Slice = 1024;
  Text body;
  root.WithJSON([&](TextView document) {
    // A third of a ticket document's characters are punctuation, three characters each.
    body.reserve(FieldStart.size() + document.size() / 3 * 5 + 1);
    body += FieldStart;
    char16_t encoded[Slice * WidestEncoding + 16];
    for (size_t at = 0; at < document.size();) {
      char16_t* out = encoded;
      at = WriteBodyText(document, at, std::min(document.size(), at + Slice), out);
      body.append(encoded, out);
    }
    body += u'&';
  });
  return body;
}

Text NormalizeLineBreaks(TextView text) {
  Text out;
  NormalizeLineBreaksInto(out, text);
  return out;
}

} // namespace Sync
