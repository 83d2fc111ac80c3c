// The text writer of JsonNode: reading JSON gives the compact text of a node and of
// everything below it. The invoicing service receives this text, so every character of
// its form is fixed: no blank between tokens, invariant-locale numbers with a lower-case
// exponent mark, and a fixed set of characters escaped as \uXXXX.

#include "json/JsonNode.h"

#include "base/NumberText.h"
#include "base/RuntimeError.h"
#include "json/JsonNodeErrors.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <string_view>
#include <typeinfo>

using namespace JsonNodeErrors;

namespace {

constexpr char16_t HexDigits[] = u"0123456789ABCDEF";

// The short escapes; zero where a character needs no escape, 'u' where it takes \uXXXX.
// Covers U+0000 to U+007F.
struct AsciiEscapes {
  char16_t letter[128] = {};
  constexpr AsciiEscapes() {
    for (int c = 0; c < 0x20; ++c) {
      letter[c] = u'u';
    }
    letter[0x7F] = u'u';
    letter[u'\b'] = u'b';
    letter[u'\f'] = u'f';
    letter[u'\n'] = u'n';
    letter[u'\r'] = u'r';
    letter[u'\t'] = u't';
    letter[u'"'] = u'"';
    letter[u'\\'] = u'\\';
  }
};
constexpr AsciiEscapes Ascii;

// Characters above U+007F that are written as \uXXXX: C1 controls, invisible and
// direction-changing characters, variation selectors 2 to 16, the byte order mark, the
// replacement character and every surrogate half, so that the text stays readable and
// survives any transport that mangles unpaired surrogates. U+FE00, U+FFFE and U+FFFF are
// deliberately left alone.
bool NeedsUnicodeEscape(char16_t c) {
  if (c <= 0x9F) {
    return true;
  }
  if (c < 0x034F) {
    return false;
  }
  if (c == 0x034F || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) || c == 0x2060) {
    return true;
  }
  if (c < 0xD800) {
    return false;
  }
  return c <= 0xDFFF || (c >= 0xFE01 && c <= 0xFE0F) || c == 0xFEFF || c == 0xFFFD;
}

bool NeedsEscape(char16_t c) {
  return c < 0x80 ? Ascii.letter[c] != 0 : NeedsUnicodeEscape(c);
}

// Plain ASCII number text, as std::to_chars writes it, into a Text.
Text AsciiText(std::string_view ascii) {
  return Text(ascii.begin(), ascii.end());
}

} // namespace

// The state of one reading of JSON. It lives only for that reading, so reading JSON
// never changes the node, and an error leaves nothing behind.
class JsonNodeWriter {
public:
  Text Write(const JsonNode& root) {
    WriteNode(root, 1);
    return Text(buffer_.get(), position_);
  }

private:
  // A member name, or null for an array item and the root (which is distinct from the
  // empty name).
  using NameRef = const Text*;

  // Space for at least `length` more characters. The buffer grows geometrically with
  // realloc, which moves large blocks by remapping pages instead of copying them, so the
  // whole document costs about one copy: the final text cut from the buffer once.
  char16_t* Reserve(size_t length) {
    if (length > capacity_ - position_) {
      size_t capacity = std::max(capacity_ * 2, position_ + length + 512);
      void* grown = std::realloc(buffer_.get(), capacity * sizeof(char16_t));
      if (grown == nullptr) {
        throw std::bad_alloc();
      }
      (void)buffer_.release(); // realloc has taken it over
      buffer_.reset(static_cast<char16_t*>(grown));
      capacity_ = capacity;
    }
    return buffer_.get() + position_;
  }

  void Append(char16_t c) {
    *Reserve(1) = c;
    ++position_;
  }

  void Append(std::u16string_view piece) {
    char16_t* out = Reserve(piece.size());
    std::copy(piece.begin(), piece.end(), out);
    position_ += piece.size();
  }

  void AppendAscii(const char* begin, const char* end) {
    char16_t* out = Reserve(static_cast<size_t>(end - begin));
    for (const char* p = begin; p != end; ++p) {
      *out++ = static_cast<char16_t>(*p);
    }
    position_ += static_cast<size_t>(end - begin);
  }

  // Writes one value held by a node at the given depth.
  void WriteValue(NameRef name, const Variant& value, int32_t depth) {
    if (name != nullptr) {
      QuoteText(*name);
      Append(u':');
    }
    switch (value.Kind()) {
    case VariantKind::Empty:
    case VariantKind::Null:
      Append(u"null");
      return;
    case VariantKind::String:
      QuoteText(value.TextValue());
      return;
    case VariantKind::Object:
      // JsonNode is final, so an exact type test finds every node, at a fraction of
      // the cost of a dynamic_cast on each child.
      if (const Object* object = value.ObjectValue().get();
          object != nullptr && typeid(*object) == typeid(JsonNode)) {
        WriteNode(static_cast<const JsonNode&>(*object), depth + 1);
        return;
      }
      // Another kind of object, or none: nothing this writer can express.
      RaiseUnsupported(name, value);
    case VariantKind::Boolean:
      Append(value.BooleanValue() ? TextView(u"true") : TextView(u"false"));
      return;
    case VariantKind::Integer:
      WriteInteger(value.IntegerValue());
      return;
    case VariantKind::Long:
      WriteInteger(value.LongValue());
      return;
    case VariantKind::Byte:
      WriteInteger(value.ByteValue());
      return;
    case VariantKind::Double:
      WriteFloat(name, value.DoubleValue(), 15);
      return;
    case VariantKind::Single:
      WriteFloat(name, static_cast<double>(value.SingleValue()), 7);
      return;
    case VariantKind::Currency:
      Append(CurrencyText(value.CurrencyValue()));
      return;
    case VariantKind::Decimal:
      Append(value.DecimalValue().ToText());
      return;
    default:
      RaiseUnsupported(name, value);
    }
  }

  void WriteNode(const JsonNode& node, int32_t depth) {
    if (depth > JsonNode::MaxDepth) {
      RaiseJsonNodeError(ErrorNumber::OutOfStackSpace, Text(OutOfStackSpace));
    }
    const bool isArray = node.isArray_;
    Append(isArray ? u'[' : u'{');
    const std::vector<Variant>& values = node.values_;
    const std::vector<JsonNode::Member>& members = node.members_;
    bool any = false;
    for (size_t slot = 0; slot < values.size(); ++slot) {
      if (!isArray && !members[slot].live) {
        continue;
      }
      WriteValue(isArray ? nullptr : members[slot].name.get(), values[slot], depth);
      Append(u',');
      any = true;
    }
    // The last item's comma becomes the closing bracket.
    if (any) {
      --position_;
    }
    Append(isArray ? u']' : u'}');
  }

  void WriteInteger(int64_t value) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    AppendAscii(buffer, result.ptr);
  }

  // The invariant general form with the given count of significant digits: positional
  // up to that many digits before the point and down to 1e-4, exponent form beyond, with
  // a sign and at least two exponent digits, as base/NumberText.h writes it (there in
  // upper case). Whole numbers, the common case of amounts and counts, take a shorter
  // path that gives the same digits.
  void WriteFloat(NameRef name, double value, int significantDigits) {
    if (value == 0.0) {
      Append(u'0'); // also for -0
      return;
    }
    if (!std::isfinite(value)) {
      // The invariant conversion has no JSON form for these; refuse rather than send an
      // unreadable document.
      char buffer[8];
      auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
      Text description = name != nullptr ? *name : Text();
      description += ValuePrefix;
      description += AsciiText(std::string_view(buffer, result.ptr));
      description += FailedToSerialize;
      RaiseJsonNodeError(51, std::move(description));
    }
    double magnitude = std::fabs(value);
    if (magnitude < (significantDigits == 15 ? 1e15 : 1e7) && value == std::trunc(value)) {
      WriteInteger(static_cast<int64_t>(value));
      return;
    }
    if (significantDigits == 15 && magnitude >= 1e-4 && magnitude < 1e9 &&
        WriteFewDecimals(value)) {
      return;
    }
    char buffer[40];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general,
                                significantDigits);
    AppendAscii(buffer, result.ptr); // to_chars already writes a lower-case "e"
  }

  // Amounts and rates with up to six decimals (99.88, 0.16, 100.431034) are most of what
  // the service receives. When the value scaled by 10^6 and rounded to an integer gives
  // back exactly this double on division, that decimal (below 10^9, so at most 15
  // significant digits) lies within half a unit in the last place of the value, far
  // closer than the 15-digit rounding step: its digits, without trailing zeros, are the
  // general form's digits, and no general conversion is needed. A value with fewer
  // decimals passes the same test, its scaled form ending in zeros.
  bool WriteFewDecimals(double value) {
    constexpr double Scale = 1e6;
    constexpr int Decimals = 6;
    // Any integer near the scaled value will do as the candidate, since the division
    // below proves or refutes it; truncation after adding a half is the cheapest.
    double product = value * Scale;
    int64_t candidate = static_cast<int64_t>(product + (product < 0 ? -0.5 : 0.5));
    if (static_cast<double>(candidate) / Scale != value) {
      return false;
    }
    uint64_t digits = static_cast<uint64_t>(candidate < 0 ? -candidate : candidate);
    char buffer[32];
    char* end = buffer + sizeof buffer;
    char* p = end;
    for (int i = 0; i < Decimals; ++i) {
      *--p = static_cast<char>('0' + digits % 10);
      digits /= 10;
    }
    *--p = '.';
    do {
      *--p = static_cast<char>('0' + digits % 10);
      digits /= 10;
    } while (digits != 0);
    if (value < 0) {
      *--p = '-';
    }
    while (end[-1] == '0') {
      --end;
    }
    AppendAscii(p, end);
    return true;
  }

  [[noreturn]] void RaiseUnsupported(NameRef name, const Variant& value) {
    Text description = name != nullptr ? *name : Text();
    description += UnsupportedType;
    description += IntegerText(value.KindCode());
    RaiseJsonNodeError(51, std::move(description));
  }

  // A quotation mark, the text with every code unit escaped as the table of the
  // invoicing service's format says, and a closing quotation mark. The text goes in
  // slices, each with room reserved for its worst case (every character escaped), so
  // the inner loop writes without checking for space.
  void QuoteText(TextView text) {
    constexpr size_t Slice = 4096;
    Append(u'"');
    for (size_t start = 0; start < text.size(); start += Slice) {
      size_t end = std::min(text.size(), start + Slice);
      char16_t* const first = Reserve((end - start) * 6);
      char16_t* out = first;
      for (size_t i = start; i < end; ++i) {
        char16_t c = text[i];
        if (!NeedsEscape(c)) {
          *out++ = c;
          continue;
        }
        char16_t letter = c < 0x80 ? Ascii.letter[c] : u'u';
        *out++ = u'\\';
        *out++ = letter;
        if (letter == u'u') {
          *out++ = HexDigits[(c >> 12) & 0xF];
          *out++ = HexDigits[(c >> 8) & 0xF];
          *out++ = HexDigits[(c >> 4) & 0xF];
          *out++ = HexDigits[c & 0xF];
        }
      }
      position_ += static_cast<size_t>(out - first);
    }
    Append(u'"');
  }

  struct FreeBuffer {
    void operator()(char16_t* buffer) const { std::free(buffer); }
  };
  std::unique_ptr<char16_t, FreeBuffer> buffer_;
  size_t capacity_ = 0;
  size_t position_ = 0;
};
Text JsonNode::JSON() const {
  return JsonNodeWriter().Write(*this);
}
