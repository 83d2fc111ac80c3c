// The text reader of JsonNode: writing JSON replaces a node's content by the document
// read from a text. It accepts everything the writer produces and is lenient where old
// documents were: commas may be missing, repeated or trailing, and the literals and the
// escape letters may come in any letter case. Every syntax error names what went wrong
// and the 1-based position, in UTF-16 code units, at which it was found.

#include "json/JsonNode.h"

#include "base/Decimal.h"
#include "base/NumberText.h"
#include "base/RuntimeError.h"
#include "json/JsonNodeErrors.h"

#include <charconv>
#include <memory>
#include <string>
#include <unordered_map>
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

} // namespace

class JsonNodeReader {
  // A member name as shared by every member of the document that has it, with the
  // stamp of the last object that had it and that member's place in the pending lists.
  struct NameEntry {
    std::shared_ptr<const Text> text;
    uint64_t hash = 0;
    uint64_t stamp = 0;
    size_t slot = 0;
  };

public:
  explicit JsonNodeReader(TextView text) : text_(text) {}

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
  // The character at the cursor, or EndOfText beyond the end.
  int32_t Peek() const { return cursor_ < text_.size() ? text_[cursor_] : EndOfText; }
  bool AtEnd() const { return cursor_ >= text_.size(); }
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
    while (cursor_ < text_.size()) {
      char16_t c = text_[cursor_];
      if (c != u' ' && c != u'\n' && c != u'\r' && c != u'\t') {
        return;
      }
      ++cursor_;
    }
  }

  // A child node of a node at `depth`, read from just after its opening bracket. It is
  // handed back only when it was read completely; a failed child is dropped.
  Variant ReadChild(bool isArray, bool decimalMode, int32_t depth) {
    if (depth >= JsonNode::MaxDepth) {
      RaiseJsonNodeError(ErrorNumber::OutOfStackSpace, Text(OutOfStackSpace));
    }
    auto child = std::make_shared<JsonNode>();
    child->decimalMode_ = decimalMode;
    if (isArray) {
      ReadArray(*child, depth + 1);
    } else {
      ReadObject(*child, depth + 1);
    }
    return Variant::FromObject(std::move(child));
  }

  // One value inside a node at `depth` whose DecimalMode is `decimalMode`.
  Variant ReadValue(bool decimalMode, int32_t depth) {
    SkipBlanks();
    int32_t c = Peek();
    if (c == u'"') {
      ++cursor_;
      return Variant(ReadString());
    }
    if (c == u'{' || c == u'[') {
      ++cursor_;
      return ReadChild(c == u'[', decimalMode, depth);
    }
    if (c == u'-' || IsDigit(c)) {
      return ReadNumber(decimalMode);
    }
    if (MatchesLiteral(u"null")) {
      return Variant::Null();
    }
    if (MatchesLiteral(u"true")) {
      return Variant::Boolean(true);
    }
    if (MatchesLiteral(u"false")) {
      return Variant::Boolean(false);
    }
    Raise13(BadValue, Position());
  }

  // Compares the next characters with a lower-case literal in any letter case and
  // advances past them when they match.
  bool MatchesLiteral(TextView literal) {
    if (text_.size() - cursor_ < literal.size()) {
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
    size_t mark = pendingMembers_.size();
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
        NameEntry& name = ReadMemberName();
        Variant value = ReadValue(decimalMode, depth);
        pendingMembers_.push_back(JsonNode::Member{name.text, name.hash, true});
        pendingMemberValues_.push_back(std::move(value));
        pendingNames_.push_back(&name);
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
  // the earlier member is marked dead before the members go into the node. Every
  // object gets its own stamp, and equal names share one entry, so this takes one pass
  // without a lookup; objects nested in between have finished and stamped before.
  void FinishObject(JsonNode& node, size_t mark) {
    uint64_t stamp = ++objectsFinished_;
    for (size_t i = mark; i < pendingMembers_.size(); ++i) {
      NameEntry& name = *pendingNames_[i];
      if (name.stamp == stamp) {
        pendingMembers_[name.slot].live = false;
        pendingMemberValues_[name.slot] = Variant();
      }
      name.stamp = stamp;
      name.slot = i;
    }
    node.AdoptMembers(pendingMembers_, pendingMemberValues_, mark);
    pendingNames_.resize(mark);
  }

  NameEntry& ReadMemberName() {
    NameEntry& name = InternName(ReadString());
    SkipBlanks();
    if (Peek() != u':') {
      RaiseExpected(Colon, Position());
    }
    ++cursor_;
    return name;
  }

  // The one shared entry of a member name in this reading.
  NameEntry& InternName(TextView name) {
    auto found = names_.find(name);
    if (found != names_.end()) {
      return *found->second;
    }
    auto entry = std::make_unique<NameEntry>();
    entry->text = std::make_shared<const Text>(name);
    entry->hash = JsonNode::HashName(name);
    NameEntry& result = *entry;
    names_.emplace(TextView(*result.text), std::move(entry));
    return result;
  }

  // Reads items from just after "[" to the closing bracket. Commas are ignored wherever
  // they stand. Like members, the items go into the node in one step.
  void ReadArray(JsonNode& node, int32_t depth) {
    node.isArray_ = true;
    size_t mark = pendingItems_.size();
    try {
      ReadItems(node.decimalMode_, depth);
    } catch (...) {
      node.AdoptItems(pendingItems_, mark);
      throw;
    }
    node.AdoptItems(pendingItems_, mark);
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
      Variant value = ReadValue(decimalMode, depth);
      pendingItems_.push_back(std::move(value));
    }
  }

  // Reads a string from just after its opening quotation mark. A string without escapes
  // is handed back as a view of the text itself; one with escapes is collected in
  // unescaped_, and the view is valid until the next string is read.
  TextView ReadString() {
    size_t runStart = cursor_;
    bool escaped = false;
    while (cursor_ < text_.size()) {
      char16_t c = text_[cursor_];
      if (c == u'"') {
        TextView run = text_.substr(runStart, cursor_ - runStart);
        ++cursor_;
        // A complete document always has its closing bracket after the last string, so
        // a text that ends with this quotation mark is cut short.
        if (AtEnd()) {
          RaiseExpected(QuotationMark, text_.size() + 1);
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
      unescaped_.append(text_.substr(runStart, cursor_ - runStart));
      ++cursor_;
      unescaped_.push_back(ReadEscape());
      runStart = cursor_;
    }
    RaiseExpected(QuotationMark, text_.size() + 1);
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
    if (text_.size() - cursor_ < 4) {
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

  // Reads a number from its first character ("-" or a digit). The scan lets through some
  // texts that are no number (a lone minus, an exponent mark without digits, a sign
  // after exponent digits); the conversion refuses those.
  Variant ReadNumber(bool decimalMode) {
    size_t start = cursor_;
    ++cursor_;
    bool pointSeen = false;
    bool exponentSeen = false;
    while (cursor_ < text_.size()) {
      int32_t c = LowerAscii(text_[cursor_]);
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
      if (IsDigit(c)) {
        ++cursor_;
        continue;
      }
      if (c == u'e') {
        ++cursor_;
        exponentSeen = true;
      }
      break;
    }
    if (exponentSeen) {
      bool signSeen = false;
      while (cursor_ < text_.size()) {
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
    return ConvertNumber(text_.substr(start, cursor_ - start), start + 1, decimalMode);
  }

  // The scanned text holds only ASCII ("-", digits, ".", "e" or "E", "+").
  static Variant ConvertNumber(TextView scanned, size_t position, bool decimalMode) {
    if (decimalMode) {
      try {
        return Variant::FromDecimal(Decimal::Parse(scanned));
      } catch (const RuntimeError&) {
        RaiseNumberError(position);
      }
    }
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
      return Variant::Double(ascii[0] == '-' ? -0.0 : 0.0);
    }
    if (result.ec != std::errc()) {
      RaiseNumberError(position);
    }
    return Variant::Double(value);
  }

  [[noreturn]] static void RaiseNumberError(size_t position) {
    Text description(NumberParseError);
    description += IntegerText(static_cast<int64_t>(position));
    RaiseJsonNodeError(ErrorNumber::Overflow, std::move(description));
  }

  TextView text_;
  size_t cursor_ = 0; // 0-based; positions in descriptions are cursor_ + 1
  // Members and items read completely whose node is still being read, innermost last.
  // pendingMembers_, pendingMemberValues_ and pendingNames_ run parallel.
  std::vector<JsonNode::Member> pendingMembers_;
  std::vector<Variant> pendingMemberValues_;
  std::vector<NameEntry*> pendingNames_;
  std::vector<Variant> pendingItems_;
  // Every member name of the document, once; keyed by a view of the entry's own text.
  std::unordered_map<TextView, std::unique_ptr<NameEntry>> names_;
  uint64_t objectsFinished_ = 0;
  Text unescaped_;
};

void JsonNode::SetJSON(TextView text) {
  Clear();
  JsonNodeReader(text).ReadDocument(*this);
}
