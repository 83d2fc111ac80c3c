// The text reader of JsonNode: writing JSON replaces a node's content by the document
// read from a text. It accepts everything the writer produces and is lenient where old
// documents were: commas may be missing, repeated or trailing, and the literals and the
// escape letters may come in any letter case. Every syntax error names what went wrong
// and the 1-based position, in UTF-16 code units, at which it was found.

#include "json/JsonNode.h"

#include "base/Decimal.h"
#include "base/ExactPowersOfTen.h"
#include "base/NumberText.h"
#include "base/PowersOfFive.h"
#include "base/RuntimeError.h"
#include "json/JsonNodeErrors.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace JsonNodeErrors;

namespace {

// What the reader sees beyond the end of the text: no character at all, so it matches
// nothing.
constexpr int32_t EndOfText = -1;

bool IsDigit(int32_t c) {
  return c >= u'0' && c <= u'9';
}

int32_t LowerAscii(int32_t c) {
  return c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c;
}

int32_t HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') {
    return c - u'0';
  }
  int32_t lower = LowerAscii(c);
  if (lower >= u'a' && lower <= u'f') {
    return lower - u'a' + 10;
  }
  return -1;
}

// A number text is well formed when from_chars reports it out of range: tells an
// underflow (which reads as zero, as the nearest double) from an overflow.
bool IsBelowOne(std::string_view number) {
  size_t i = number[0] == '-' ? 1 : 0;
  // Decimal exponent of the first significant digit, ignoring the written exponent.
  long magnitude = 0;
  bool found = false;
  bool point = false;
  long integerDigits = 0;
  long zerosAfterPoint = 0;
  for (; i < number.size() && number[i] != 'e' && number[i] != 'E'; ++i) {
    char c = number[i];
    if (c == '.') {
      point = true;
      continue;
    }
    if (!found && c == '0') {
      if (point) {
        ++zerosAfterPoint;
      }
      continue;
    }
    if (!found) {
      found = true;
      if (point) {
        magnitude = -(zerosAfterPoint + 1);
        break;
      }
    }
    if (!point) {
      ++integerDigits;
    }
  }
  if (found && integerDigits > 0) {
    magnitude = integerDigits - 1;
  }
  long exponent = 0;
  bool negativeExponent = false;
  size_t e = number.find_first_of("eE");
  if (e != std::string_view::npos) {
    for (size_t j = e + 1; j < number.size(); ++j) {
      if (number[j] == '-') {
        negativeExponent = true;
      } else if (number[j] >= '0' && number[j] <= '9' && exponent < 100000000) {
        exponent = exponent * 10 + (number[j] - '0');
      }
    }
  }
  return magnitude + (negativeExponent ? -exponent : exponent) < 0;
}

// Characters that can stand in a number after its first.
bool CanContinueNumber(char16_t c) {
  return IsDigit(c) || c == u'.' || c == u'e' || c == u'E' || c == u'+' || c == u'-';
}

// Adds the digits from p on to `value` (modulo 2^64 beyond 19 digits) and returns the
// first character after them, which the caller knows to lie inside the text.
const char16_t* ScanDigits(const char16_t* p, uint64_t& value) {
  while (IsDigit(*p)) {
    value = value * 10 + static_cast<uint64_t>(*p - u'0');
    ++p;
  }
  return p;
}

// digits * 10^exponent rounded to the nearest double, ties to even, when that is a normal
// double (or zero) and this can tell it; false otherwise, for the full conversion.
//
// Digits that fit in 53 bits with a power of ten a double holds exactly (counts, codes,
// amounts: most numbers in documents) take one multiplication or division, which rounds
// correctly. The others are scaled by 5^exponent from the table of its leading 128 bits
// (10^exponent is that times 2^exponent): the digits, shifted up to 64 bits, times those
// 128 bits give a 192-bit product Z whose top 53 bits (of its 63 or 64) are the double's
// and whose next bits decide the rounding. The bits the table drops make Z read low, by
// less than the digits, so by less than 2^64; Z's bits from 64 on are then the true ones
// or one less. The same holds for its top word alone, from the high half of the power
// alone, so the low half is only multiplied when the top word is within one of the
// midpoint. The rounding is undecided only when the bits from 64 on stand exactly one
// below the midpoint and the power is truncated; the powers the table holds whole (from
// 5^0 to 5^55) leave no doubt, so exact midpoints are seen as ties there.
bool DecimalToDouble(uint64_t digits, int64_t exponent, bool negative, double& value) {
  if (digits == 0) {
    value = negative ? -0.0 : 0.0;
    return true;
  }
  if (digits <= (uint64_t{1} << 53) && exponent >= -LargestExactPowerOfTen &&
      exponent <= LargestExactPowerOfTen) {
    double magnitude = static_cast<double>(digits);
    magnitude = exponent < 0 ? magnitude / ExactPowersOfTen[-exponent]
                             : magnitude * ExactPowersOfTen[exponent];
    value = negative ? -magnitude : magnitude;
    return true;
  }
  if (exponent < SmallestWideFivePower || exponent > LargestWideFivePower) {
    return false;
  }
  const int q = static_cast<int>(exponent);
  const int leadingZeros = std::countl_zero(digits);
  const uint64_t normalized = digits << leadingZeros;
  const Bits128& five = WideFivePowerOf(q);
  // Z = z2 * 2^128 + z1 * 2^64 + z0, from 2^190 up to below 2^192; its top word z2 first
  // from the high half of the power alone, which the low half raises by at most one.
  Bits128 upper = MultiplyWide(normalized, five.high);
  uint64_t z2 = upper.high;
  const int drop = 10 + static_cast<int>(z2 >> 63); // bits of z2 below the 53 kept
  // value = mantissa * 2^binaryExponent, before rounding
  int biased = drop + 1 + q - leadingZeros + FivePowerExponent(q) + 1075;
  if (biased < 1 || biased > 2046) {
    return false; // no normal double: below it the rounding takes fewer bits
  }
  const uint64_t half = uint64_t{1} << (drop - 1);  // with zeros after it, the midpoint
  uint64_t rest = z2 & ((uint64_t{1} << drop) - 1); // with z1 and z0, R
  bool up;
  if (rest + 1 < half || rest > half) {
    up = rest > half; // the low half cannot change that
  } else {
    Bits128 lower = MultiplyWide(normalized, five.low);
    const uint64_t z0 = lower.low;
    const uint64_t z1 = upper.low + lower.high;
    const uint64_t carry = z1 < upper.low ? 1 : 0;
    z2 += carry; // within the bits below the 53 kept: rest was at most half
    rest += carry;
    const bool whole = q >= 0 && q <= 55;
    if (rest != half) {
      if (rest < half && z1 == ~uint64_t{0} && !whole) {
        return false; // one below the midpoint, where the true R may reach it
      }
      up = rest > half;
    } else if (z1 != 0 || z0 != 0 || !whole) {
      up = true; // above the midpoint (a truncated power only ever reads low)
    } else {
      up = ((z2 >> drop) & 1) != 0; // exactly on it: ties to even
    }
  }
  uint64_t mantissa = z2 >> drop;
  if (up && ++mantissa == (uint64_t{1} << 53)) {
    mantissa >>= 1;
    if (++biased > 2046) {
      return false;
    }
  }
  uint64_t bits = (static_cast<uint64_t>(negative) << 63) | (static_cast<uint64_t>(biased) << 52) |
                  (mantissa & ((uint64_t{1} << 52) - 1));
  std::memcpy(&value, &bits, sizeof value);
  return true;
}

} // namespace

class JsonNodeReader {
  using MemberName = JsonStorage::Name;
  using Slot = JsonStorage::Slot;

public:
  JsonNodeReader(TextView text, JsonStorage::Store& store)
      : text_(text.data()), end_(text.data() + text.size()),
        numbersEndInside_(!text.empty() && !CanContinueNumber(text.back())), store_(store) {}

  void ReadDocument(JsonNode& root) {
    SkipBlanks();
    int32_t c = Peek();
    if (c == u'{') {
      ++cursor_;
      ReadObject(root, 1);
      return;
    }
    if (c == u'[') {
      ++cursor_;
      ReadArray(root, 1);
      return;
    }
    RaiseExpected(EitherObjectOrArray, Position());
    // Whatever follows the root's closing bracket is not looked at.
  }

private:
  size_t Length() const { return static_cast<size_t>(end_ - text_); }
  // The character at the cursor, or EndOfText beyond the end.
  int32_t Peek() const { return cursor_ < Length() ? text_[cursor_] : EndOfText; }
  bool AtEnd() const { return cursor_ >= Length(); }
  // The 1-based position of the cursor, as the error descriptions count.
  size_t Position() const { return cursor_ + 1; }

  [[noreturn]] static void Raise13(TextView what, size_t position) {
    Text description(what);
    description += IntegerText(static_cast<int64_t>(position));
    RaiseJsonNodeError(ErrorNumber::TypeMismatch, std::move(description));
  }

  [[noreturn]] static void RaiseExpected(TextView what, size_t position) {
    Text description(Expected);
    description += what;
    description += AtCharacter;
    description += IntegerText(static_cast<int64_t>(position));
    RaiseJsonNodeError(ErrorNumber::TypeMismatch, std::move(description));
  }

  void SkipBlanks() {
    size_t length = Length();
    // Indented documents have long runs of spaces: four at a time.
    while (cursor_ + 4 <= length) {
      uint64_t word;
      std::memcpy(&word, text_ + cursor_, sizeof word);
      if (word != 0x0020002000200020ull) {
        break;
      }
      cursor_ += 4;
    }
    while (cursor_ < length) {
      char16_t c = text_[cursor_];
      if (c != u' ' && c != u'\n' && c != u'\r' && c != u'\t') {
        return;
      }
      ++cursor_;
    }
  }

  // A child node of a node at `depth`, read from just after its opening bracket. It is
  // handed back only when it was read completely; a failed child is dropped.
  Slot ReadChild(bool isArray, bool decimalMode, int32_t depth) {
    if (depth >= JsonNode::MaxDepth) {
      RaiseJsonNodeError(ErrorNumber::OutOfStackSpace, Text(OutOfStackSpace));
    }
    Slot slot = JsonStorage::MakeSlot(VariantKind::Object);
    slot.node = store_.NewNode(isArray, decimalMode);
    try {
      if (isArray) {
        ReadArray(*slot.node, depth + 1);
      } else {
        ReadObject(*slot.node, depth + 1);
      }
    } catch (...) {
      store_.ReleaseSlot(slot);
      throw;
    }
    return slot;
  }

  // One value inside a node at `depth` whose DecimalMode is `decimalMode`.
  Slot ReadValue(bool decimalMode, int32_t depth) {
    SkipBlanks();
    int32_t c = Peek();
    if (c == u'"') {
      ++cursor_;
      TextView text = ReadString();
      Slot slot = JsonStorage::MakeSlot(VariantKind::String);
      slot.length = static_cast<uint32_t>(text.size());
      slot.text = store_.CopyText(text.data(), text.size());
      return slot;
    }
    if (c == u'{' || c == u'[') {
      ++cursor_;
      return ReadChild(c == u'[', decimalMode, depth);
    }
    if (c == u'-' || IsDigit(c)) {
      return ReadNumber(decimalMode);
    }
    if (MatchesLiteral(u"null")) {
      return JsonStorage::MakeSlot(VariantKind::Null);
    }
    if (MatchesLiteral(u"true")) {
      return BooleanSlot(true);
    }
    if (MatchesLiteral(u"false")) {
      return BooleanSlot(false);
    }
    Raise13(BadValue, Position());
  }

  static Slot BooleanSlot(bool value) {
    Slot slot = JsonStorage::MakeSlot(VariantKind::Boolean);
    slot.boolean = value;
    return slot;
  }

  // Compares the next characters with a lower-case literal in any letter case and
  // advances past them when they match.
  bool MatchesLiteral(TextView literal) {
    if (Length() - cursor_ < literal.size()) {
      return false;
    }
    for (size_t i = 0; i < literal.size(); ++i) {
      if (LowerAscii(text_[cursor_ + i]) != literal[i]) {
        return false;
      }
    }
    cursor_ += literal.size();
    return true;
  }

  // Reads members from just after "{" to the closing brace. Members need no comma
  // between them, and repeated or trailing commas after the first member are accepted.
  // The members collect on the reader's pending lists and go into the node in one step,
  // also when an error ends the reading, so the node keeps every member read completely.
  void ReadObject(JsonNode& node, int32_t depth) {
    size_t mark = pendingNames_.size();
    try {
      ReadMembers(node.decimalMode_, depth);
    } catch (...) {
      FinishObject(node, mark);
      throw;
    }
    FinishObject(node, mark);
  }

  void ReadMembers(bool decimalMode, int32_t depth) {
    bool memberRead = false;
    for (;;) {
      SkipBlanks();
      int32_t c = Peek();
      size_t position = Position();
      ++cursor_;
      if (c == u'"') {
        const MemberName* name = ReadMemberName();
        Slot value = ReadValue(decimalMode, depth);
        pendingNames_.push_back(name);
        pendingMemberValues_.push_back(value);
        memberRead = true;
        continue;
      }
      if (c == u',') {
        if (!memberRead) {
          Raise13(CommaBeforeFirstItem, position);
        }
        continue;
      }
      if (c == u'}') {
        return;
      }
      RaiseExpected(CommaOrBrace, position);
    }
  }

  // A name that comes twice in one object keeps its later value, in the later place:
  // the earlier member is dropped before the members go into the node. Every object gets
  // its own stamp, and equal names share one Name, so this takes one pass without a
  // lookup; objects nested in between have finished and stamped before.
  void FinishObject(JsonNode& node, size_t mark) {
    uint64_t stamp = store_.NextStamp();
    size_t end = pendingNames_.size();
    bool repeated = false;
    for (size_t i = mark; i < end; ++i) {
      const MemberName* name = pendingNames_[i];
      if (name->stamp == stamp) {
        store_.ReleaseSlot(pendingMemberValues_[name->slot]);
        pendingNames_[name->slot] = nullptr;
        repeated = true;
      }
      name->stamp = stamp;
      name->slot = static_cast<uint32_t>(i);
    }
    if (repeated) {
      size_t kept = mark;
      for (size_t i = mark; i < end; ++i) {
        if (pendingNames_[i] != nullptr) {
          pendingNames_[kept] = pendingNames_[i];
          pendingMemberValues_[kept] = pendingMemberValues_[i];
          ++kept;
        }
      }
      end = kept;
    }
    node.Adopt(pendingMemberValues_.data() + mark, pendingNames_.data() + mark,
               static_cast<uint32_t>(end - mark));
    pendingNames_.resize(mark);
    pendingMemberValues_.resize(mark);
  }

  const MemberName* ReadMemberName() {
    TextView text = ReadString();
    const MemberName* name = store_.Intern(text);
    SkipBlanks();
    if (Peek() != u':') {
      RaiseExpected(Colon, Position());
    }
    ++cursor_;
    return name;
  }

  // Reads items from just after "[" to the closing bracket. Commas are ignored wherever
  // they stand. Like members, the items go into the node in one step.
  void ReadArray(JsonNode& node, int32_t depth) {
    node.isArray_ = true;
    size_t mark = pendingItems_.size();
    try {
      ReadItems(node.decimalMode_, depth);
    } catch (...) {
      FinishArray(node, mark);
      throw;
    }
    FinishArray(node, mark);
  }

  void FinishArray(JsonNode& node, size_t mark) {
    node.Adopt(pendingItems_.data() + mark, nullptr,
               static_cast<uint32_t>(pendingItems_.size() - mark));
    pendingItems_.resize(mark);
  }

  void ReadItems(bool decimalMode, int32_t depth) {
    for (;;) {
      SkipBlanks();
      int32_t c = Peek();
      if (c == u',') {
        ++cursor_;
        continue;
      }
      if (c == u']') {
        ++cursor_;
        return;
      }
      Slot value = ReadValue(decimalMode, depth);
      pendingItems_.push_back(value);
    }
  }

  // True when any of the four UTF-16 code units packed in the word is a quotation mark,
  // a backslash or a control character: the characters that end a plain run of a string.
  static bool MayEndRun(uint64_t word) {
    constexpr uint64_t Ones = 0x0001000100010001ull;
    constexpr uint64_t High = 0x8000800080008000ull;
    uint64_t quote = word ^ (Ones * u'"');
    uint64_t backslash = word ^ (Ones * u'\\');
    uint64_t control = (word - Ones * 0x20) & ~word & High;
    return (((quote - Ones) & ~quote) | ((backslash - Ones) & ~backslash) | control) & High;
  }

  // Reads a string from just after its opening quotation mark. A string without escapes
  // is handed back as a view of the text itself; one with escapes is collected in
  // unescaped_, and the view is valid until the next string is read.
  TextView ReadString() {
    size_t length = Length();
    size_t runStart = cursor_;
    bool escaped = false;
    while (cursor_ < length) {
      while (cursor_ + 4 <= length) {
        uint64_t word;
        std::memcpy(&word, text_ + cursor_, sizeof word);
        if (MayEndRun(word)) {
          break;
        }
        cursor_ += 4;
      }
      if (cursor_ >= length) {
        break;
      }
      char16_t c = text_[cursor_];
      if (c == u'"') {
        TextView run(text_ + runStart, cursor_ - runStart);
        ++cursor_;
        // A complete document always has its closing bracket after the last string, so
        // a text that ends with this quotation mark is cut short.
        if (AtEnd()) {
          RaiseExpected(QuotationMark, length + 1);
        }
        if (!escaped) {
          return run;
        }
        unescaped_.append(run);
        return unescaped_;
      }
      if (c < 0x20) {
        Raise13(InvalidStringCharacter, Position());
      }
      if (c != u'\\') {
        ++cursor_;
        continue;
      }
      if (!escaped) {
        unescaped_.clear();
        escaped = true;
      }
      unescaped_.append(text_ + runStart, cursor_ - runStart);
      ++cursor_;
      unescaped_.push_back(ReadEscape());
      runStart = cursor_;
    }
    RaiseExpected(QuotationMark, length + 1);
  }

  // The character of one escape, with the cursor just after the backslash; leaves the
  // cursor after the escape.
  char16_t ReadEscape() {
    if (AtEnd()) {
      Raise13(BadEscape, Position());
    }
    char16_t letter = static_cast<char16_t>(LowerAscii(text_[cursor_]));
    ++cursor_;
    switch (letter) {
    case u'"':
    case u'\\':
    case u'/':
      return letter;
    case u'b':
      return u'\b';
    case u'f':
      return u'\f';
    case u'n':
      return u'\n';
    case u'r':
      return u'\r';
    case u't':
      return u'\t';
    case u'u':
      break;
    default:
      Raise13(BadEscape, cursor_); // the letter's position
    }
    // Surrogate halves are taken one by one, as they come.
    if (Length() - cursor_ < 4) {
      Raise13(BadEscape, Position());
    }
    int32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
      int32_t digit = HexValue(text_[cursor_ + i]);
      if (digit < 0) {
        Raise13(BadEscape, Position()); // the first digit's position
      }
      value = value * 16 + digit;
    }
    cursor_ += 4;
    return static_cast<char16_t>(value);
  }

  // Reads a number from its first character ("-" or a digit).
  Slot ReadNumber(bool decimalMode) {
    if (!decimalMode) {
      Slot slot = JsonStorage::MakeSlot(VariantKind::Double);
      if (ReadCommonNumber(slot.number)) {
        return slot;
      }
    }
    return ReadAnyNumber(decimalMode);
  }

  // A number of the common shape, -digits[.digits][(e|E)[+|-]digits], followed by a
  // character that cannot continue it. Anything else (a point without digits after it, a
  // second point, a sign after the exponent, a text cut short) is left to ReadAnyNumber,
  // which knows every error: false then, with the cursor where it was.
  bool ReadCommonNumber(double& value) {
    if (!numbersEndInside_) {
      return false;
    }
    const char16_t* const start = text_ + cursor_;
    const char16_t* p = start;
    const bool negative = *p == u'-';
    p += negative ? 1 : 0;
    const char16_t* const first = p;
    uint64_t digits = 0;
    p = ScanDigits(p, digits);
    const int64_t wholeDigits = p - first;
    if (wholeDigits == 0) {
      return false;
    }
    int64_t scale = 0;
    if (*p == u'.') {
      const char16_t* fraction = ++p;
      p = ScanDigits(p, digits);
      scale = p - fraction;
      if (scale == 0 || *p == u'.') {
        return false;
      }
    }
    int64_t exponent = 0;
    if (LowerAscii(*p) == u'e') {
      ++p;
      const bool negativeExponent = *p == u'-';
      p += *p == u'-' || *p == u'+' ? 1 : 0;
      const char16_t* exponentDigits = p;
      for (; IsDigit(*p); ++p) {
        exponent = std::min<int64_t>(exponent * 10 + (*p - u'0'), 1000000);
      }
      if (p == exponentDigits || *p == u'-' || *p == u'+') {
        return false;
      }
      exponent = negativeExponent ? -exponent : exponent;
    }
    const size_t position = cursor_ + 1;
    cursor_ = static_cast<size_t>(p - text_);
    // Beyond 19 digits the value gathered has wrapped, unless the digits were leading
    // zeros; the full conversion takes over then.
    if ((wholeDigits + scale > 19 && SignificantDigits(first, p) > 19) ||
        !DecimalToDouble(digits, exponent - scale, negative, value)) {
      value = ConvertNumber(TextView(start, static_cast<size_t>(p - start)), position);
    }
    return true;
  }

  // The digits of a number's text from its first significant one, exponent excluded.
  static size_t SignificantDigits(const char16_t* p, const char16_t* end) {
    while (p < end && (*p == u'0' || *p == u'.')) {
      ++p;
    }
    size_t count = 0;
    for (; p < end && (IsDigit(*p) || *p == u'.'); ++p) {
      count += *p != u'.' ? 1 : 0;
    }
    return count;
  }

  // Reads a number of any shape from its first character. The scan lets through some
  // texts that are no number (a lone minus, an exponent mark without digits, a sign after
  // exponent digits); the conversion refuses those.
  Slot ReadAnyNumber(bool decimalMode) {
    size_t length = Length();
    size_t start = cursor_;
    bool pointSeen = false;
    bool exponentSeen = false;
    ++cursor_;
    while (cursor_ < length) {
      char16_t c = text_[cursor_];
      if (IsDigit(c)) {
        ++cursor_;
        continue;
      }
      if (c == u'.') {
        if (pointSeen) {
          Raise13(SecondDecimalPoint, Position());
        }
        if (text_[cursor_ - 1] == u'-') {
          Raise13(DigitExpected, Position());
        }
        pointSeen = true;
        ++cursor_;
        continue;
      }
      if (LowerAscii(c) == u'e') {
        ++cursor_;
        exponentSeen = true;
      }
      break;
    }
    if (exponentSeen) {
      bool signSeen = false;
      while (cursor_ < length) {
        char16_t c = text_[cursor_];
        if (c == u'+' || c == u'-') {
          if (signSeen) {
            Raise13(SecondExponentSign, Position());
          }
          signSeen = true;
          ++cursor_;
          continue;
        }
        if (!IsDigit(c)) {
          break;
        }
        ++cursor_;
      }
    }
    // A number in a complete document is always followed by something.
    if (AtEnd()) {
      RaiseJsonNodeError(ErrorNumber::TypeMismatch, Text(RanOffEnd));
    }
    TextView scanned(text_ + start, cursor_ - start);
    if (decimalMode) {
      Slot slot = JsonStorage::MakeSlot(VariantKind::Decimal);
      try {
        slot.decimal = store_.CopyDecimal(Decimal::Parse(scanned));
      } catch (const RuntimeError&) {
        RaiseNumberError(start + 1);
      }
      return slot;
    }
    Slot slot = JsonStorage::MakeSlot(VariantKind::Double);
    slot.number = ConvertNumber(scanned, start + 1);
    return slot;
  }

  // The scanned text holds only ASCII ("-", digits, ".", "e" or "E", "+"): as ASCII for
  // from_chars, which judges what the scan let through.
  static double ConvertNumber(TextView scanned, size_t position) {
    char small[64];
    std::string large;
    char* ascii = small;
    if (scanned.size() > sizeof small) {
      large.resize(scanned.size());
      ascii = large.data();
    }
    for (size_t i = 0; i < scanned.size(); ++i) {
      ascii[i] = static_cast<char>(scanned[i]);
    }
    const char* end = ascii + scanned.size();
    double value = 0;
    auto result = std::from_chars(ascii, end, value, std::chars_format::general);
    if (result.ptr != end) {
      RaiseNumberError(position);
    }
    if (result.ec == std::errc::result_out_of_range) {
      // Too small for a double reads as zero, the nearest double; too large is refused.
      if (!IsBelowOne(std::string_view(ascii, scanned.size()))) {
        RaiseNumberError(position);
      }
      return scanned[0] == u'-' ? -0.0 : 0.0;
    }
    if (result.ec != std::errc()) {
      RaiseNumberError(position);
    }
    return value;
  }

  [[noreturn]] static void RaiseNumberError(size_t position) {
    Text description(NumberParseError);
    description += IntegerText(static_cast<int64_t>(position));
    RaiseJsonNodeError(ErrorNumber::Overflow, std::move(description));
  }

  const char16_t* text_;
  const char16_t* end_;
  // A document ends with its closing bracket, perhaps blanks or more after it, seldom with
  // a character that can continue a number. When it does not, every character that the
  // scan of a number looks at lies inside the text, and ReadCommonNumber checks no bounds.
  bool numbersEndInside_;
  size_t cursor_ = 0; // 0-based; positions in descriptions are cursor_ + 1
  JsonStorage::Store& store_;
  // Members and items read completely whose node is still being read, innermost last.
  // pendingNames_ and pendingMemberValues_ run parallel.
  std::vector<const MemberName*> pendingNames_;
  std::vector<Slot> pendingMemberValues_;
  std::vector<Slot> pendingItems_;
  Text unescaped_;
};

void JsonNode::SetJSON(TextView text) {
  Clear();
  JsonNodeReader(text, EnsureStore()).ReadDocument(*this);
}
