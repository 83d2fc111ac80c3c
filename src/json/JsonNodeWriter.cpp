// The text writer of JsonNode: reading JSON gives the compact text of a node and of
// everything below it. The invoicing service receives this text, so every character of
// its form is fixed: no blank between tokens, invariant-locale numbers with a lower-case
// exponent mark, and a fixed set of characters escaped as \uXXXX.

#include "json/JsonNode.h"

#include "base/HexDigit.h"
#include "base/NumberText.h"
#include "base/RuntimeError.h"
#include "json/JsonNodeErrors.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

using namespace JsonNodeErrors;
using JsonStorage::Ascii;
using JsonStorage::NeedsEscape;
using JsonStorage::Slot;
using MemberName = JsonStorage::Name;

namespace {

constexpr uint64_t Lanes(uint64_t unit) {
  return unit * 0x0001000100010001ull;
}

// True when any of the four UTF-16 code units packed in the word may need an escape: a
// control character, a quotation mark, a backslash, or anything from U+007F on (which the
// caller then looks at one by one). Each test is exact as a whole-word test.
bool MayNeedEscape(uint64_t word) {
  constexpr uint64_t High = Lanes(0x8000);
  uint64_t below20 = (word - Lanes(0x20)) & ~word & High;
  uint64_t above7E = (((word & Lanes(0x7FFF)) + Lanes(0x7FFF - 0x7E)) | word) & High;
  uint64_t quote = word ^ Lanes(u'"');
  uint64_t backslash = word ^ Lanes(u'\\');
  uint64_t hasQuote = (quote - Lanes(1)) & ~quote & High;
  uint64_t hasBackslash = (backslash - Lanes(1)) & ~backslash & High;
  return (below20 | above7E | hasQuote | hasBackslash) != 0;
}

} // namespace

namespace {

// Set when the thread's buffer below has ended: readings after that, such as those of
// static objects at exit, use buffers of their own. A plain flag can still be read then.
thread_local bool scratchEnded = false;

// The writer's buffer, kept between readings on one thread, so that writing documents
// again and again neither grows a buffer each time nor touches fresh memory. One that
// grew beyond RetainedChars is let go after its reading.
struct Scratch {
  static constexpr size_t RetainedChars = size_t{4} << 20; // 8 MiB
  char16_t* data = nullptr;
  size_t capacity = 0;
  Scratch() = default;
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() {
    scratchEnded = true;
    std::free(data);
  }
};
thread_local Scratch scratch;

} // namespace

// The state of one reading of JSON. It lives only for that reading, so reading JSON
// never changes the node, and an error leaves nothing behind.
class JsonNodeWriter {
public:
  JsonNodeWriter() {
    if (scratchEnded) {
      return;
    }
    // Taken over for this reading; a reading inside it (there is none) would get its own.
    buffer_ = scratch.data;
    capacity_ = scratch.capacity;
    scratch.data = nullptr;
    scratch.capacity = 0;
  }

  ~JsonNodeWriter() {
    if (!scratchEnded && scratch.data == nullptr && capacity_ <= Scratch::RetainedChars) {
      scratch.data = buffer_;
      scratch.capacity = capacity_;
      return;
    }
    std::free(buffer_);
  }

  JsonNodeWriter(const JsonNodeWriter&) = delete;
  JsonNodeWriter& operator=(const JsonNodeWriter&) = delete;

  // The text lives in the writer's buffer until the writer ends.
  TextView Write(const JsonNode& root) {
    WriteNode(root, 1);
    return TextView(buffer_, position_);
  }

private:
  // Space for at least `length` more characters. The buffer grows geometrically with
  // realloc, which moves large blocks by remapping pages instead of copying them, so the
  // whole document costs about one copy: the final text cut from the buffer once. Every
  // piece reserves its worst case first and then writes without further checks.
  char16_t* Reserve(size_t length) {
    if (length > capacity_ - position_) {
      Grow(length);
    }
    return buffer_ + position_;
  }

  void Grow(size_t length) {
    size_t capacity = std::max(capacity_ * 2, position_ + length + 4096);
    void* grown = std::realloc(buffer_, capacity * sizeof(char16_t));
    if (grown == nullptr) {
      throw std::bad_alloc();
    }
    buffer_ = static_cast<char16_t*>(grown);
    capacity_ = capacity;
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

  void WriteNode(const JsonNode& node, int32_t depth) {
    if (depth > JsonNode::MaxDepth) {
      RaiseJsonNodeError(ErrorNumber::OutOfStackSpace, Text(OutOfStackSpace));
    }
    const Slot* slots = node.slots_;
    const uint32_t size = node.size_;
    if (node.isArray_) {
      Append(u'[');
      for (uint32_t i = 0; i < size; ++i) {
        WriteValue(nullptr, slots[i], depth);
        Append(u',');
      }
      // The last item's comma becomes the closing bracket.
      position_ -= size > 0 ? 1 : 0;
      Append(u']');
      return;
    }
    const MemberName* const* names = node.Names();
    Append(u'{');
    bool any = false;
    for (uint32_t i = 0; i < size; ++i) {
      const MemberName* name = names[i];
      if (name == nullptr) {
        continue; // a dead slot
      }
      WriteName(*name);
      WriteValue(name, slots[i], depth);
      Append(u',');
      any = true;
    }
    position_ -= any ? 1 : 0;
    Append(u'}');
  }

  // The quoted name and the colon. Names are written far more often than they are made,
  // so each knows whether it needs any escape at all.
  void WriteName(const MemberName& name) {
    if (!name.plain) {
      QuoteText(name.chars, name.length);
      Append(u':');
      return;
    }
    char16_t* out = Reserve(name.length + 3);
    *out++ = u'"';
    std::copy(name.chars, name.chars + name.length, out);
    out += name.length;
    *out++ = u'"';
    *out = u':';
    position_ += name.length + 3;
  }

  // Writes one value held by a node at the given depth; `name` is the member's name, or
  // null for an array item (which is distinct from the empty name).
  void WriteValue(const MemberName* name, const Slot& slot, int32_t depth) {
    switch (static_cast<VariantKind>(slot.kind)) {
    case VariantKind::String:
      QuoteText(slot.text, slot.length);
      return;
    case VariantKind::Double:
      WriteDouble(name, slot.number);
      return;
    case VariantKind::Object:
      if (slot.foreign == 0) {
        WriteNode(*slot.node, depth + 1);
        return;
      }
      if (slot.reference->node != nullptr) {
        WriteNode(*slot.reference->node, depth + 1);
        return;
      }
      // Another kind of object, or none: nothing this writer can express.
      RaiseUnsupported(name, slot.kind);
    case VariantKind::Empty:
    case VariantKind::Null:
      Append(u"null");
      return;
    case VariantKind::Boolean:
      Append(slot.boolean ? TextView(u"true") : TextView(u"false"));
      return;
    case VariantKind::Integer:
      WriteInteger(slot.integer);
      return;
    case VariantKind::Long:
      WriteInteger(slot.long32);
      return;
    case VariantKind::Byte:
      WriteInteger(slot.byte);
      return;
    case VariantKind::Single:
      WriteSingle(name, slot.single);
      return;
    case VariantKind::Currency:
      Append(CurrencyText(slot.currency));
      return;
    case VariantKind::Decimal:
      Append(slot.decimal->ToText());
      return;
    default:
      RaiseUnsupported(name, slot.kind);
    }
  }

  void WriteInteger(int64_t value) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    char16_t* out = Reserve(24);
    position_ += static_cast<size_t>(std::copy(buffer, result.ptr, out) - out);
  }

  // The invariant general form with 15 significant digits (base/NumberText.h), lower
  // case. Whole numbers, the common case of counts and amounts, take a shorter path that
  // gives the same digits.
  void WriteDouble(const MemberName* name, double value) {
    if (!std::isfinite(value)) {
      RaiseNotANumber(name, value);
    }
    // A cast there and back tells a whole number without a call to trunc.
    if (std::fabs(value) < 1e15 && static_cast<double>(static_cast<int64_t>(value)) == value) {
      WriteInteger(static_cast<int64_t>(value)); // -0 included, written 0
      return;
    }
    char16_t* out = Reserve(32);
    position_ += static_cast<size_t>(GeneralNumberChars(out, value, 15) - out);
  }

  void WriteSingle(const MemberName* name, float value) {
    if (!std::isfinite(value)) {
      RaiseNotANumber(name, static_cast<double>(value));
    }
    char16_t* out = Reserve(32);
    position_ += static_cast<size_t>(GeneralNumberChars(out, static_cast<double>(value), 7) - out);
  }

  // The invariant conversion has no JSON form for infinities and NaN; refuse rather than
  // send an unreadable document.
  [[noreturn]] void RaiseNotANumber(const MemberName* name, double value) {
    char buffer[8];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    Text description = name != nullptr ? Text(name->View()) : Text();
    description += ValuePrefix;
    description += Text(buffer, result.ptr);
    description += FailedToSerialize;
    RaiseJsonNodeError(51, std::move(description));
  }

  [[noreturn]] void RaiseUnsupported(const MemberName* name, uint16_t kind) {
    Text description = name != nullptr ? Text(name->View()) : Text();
    description += UnsupportedType;
    description += IntegerText(kind);
    RaiseJsonNodeError(51, std::move(description));
  }

  // A quotation mark, the text with every code unit escaped as the table of the
  // invoicing service's format says, and a closing quotation mark. The text goes in
  // slices, each with room reserved for its worst case (every character escaped), so
  // the inner loop writes without checking for space; runs of four characters that need
  // no escape are copied a word at a time.
  void QuoteText(const char16_t* text, size_t length) {
    constexpr size_t Slice = 4096;
    Append(u'"');
    for (size_t start = 0; start < length; start += Slice) {
      size_t end = std::min(length, start + Slice);
      char16_t* const first = Reserve((end - start) * 6);
      char16_t* out = first;
      size_t i = start;
      while (i < end) {
        while (i + 4 <= end) {
          uint64_t word;
          std::memcpy(&word, text + i, sizeof word);
          if (MayNeedEscape(word)) {
            break;
          }
          std::memcpy(out, &word, sizeof word);
          out += 4;
          i += 4;
        }
        for (size_t stop = std::min(end, i + 4); i < stop; ++i) {
          char16_t c = text[i];
          if (!NeedsEscape(c)) {
            *out++ = c;
            continue;
          }
          char16_t letter = c < 0x80 ? Ascii.letter[c] : u'u';
          *out++ = u'\\';
          *out++ = letter;
          if (letter == u'u') {
            *out++ = HexDigit(c >> 12);
            *out++ = HexDigit(c >> 8);
            *out++ = HexDigit(c >> 4);
            *out++ = HexDigit(c);
          }
        }
      }
      position_ += static_cast<size_t>(out - first);
    }
    Append(u'"');
  }

  char16_t* buffer_ = nullptr;
  size_t capacity_ = 0;
  size_t position_ = 0;
};

Text JsonNode::JSON() const {
  JsonNodeWriter writer;
  return Text(writer.Write(*this));
}

void JsonNode::WithJSON(const std::function<void(TextView)>& use) const {
  JsonNodeWriter writer;
  use(writer.Write(*this));
}
