#include "json/JSON.h"

#include "base/Decimal.h"
#include "base/HexDigit.h"
#include "base/RuntimeError.h"
#include "json/StringBuilder.h"

#include <charconv>
#include <functional>
#include <initializer_list>
#include <new>

namespace JSON {

namespace {

// The reader's own texts, letter for letter as the log and the callers expect them.
constexpr TextView InvalidJson = u"Invalid JSON";
constexpr TextView InvalidObjectAt = u"Invalid Object at position ";
constexpr TextView InvalidArrayAt = u"Invalid Array at position ";
constexpr TextView MissingBrace = u"Missing '}': ";
constexpr TextView MissingBracket = u"Missing ']': ";
constexpr TextView InvalidKeyAt = u"Invalid Key at position ";
constexpr TextView InvalidBooleanAt = u"Invalid Boolean at position ";
constexpr TextView InvalidNullAt = u"Invalid null value at position ";
constexpr TextView NestingTooDeepAt = u"Nesting too deep at position ";
constexpr TextView PositionSeparator = u" : ";
constexpr TextView DescriptionSeparator = u": ";
constexpr TextView LineEnd = u"\r\n";

// How many characters of the text an error line quotes, where it quotes a window.
constexpr size_t ExcerptLength = 20;

// Several error lines quote the whole rest of the text, and a hostile reply can provoke
// one such line for every few characters it holds; quoting without a bound would need
// memory quadratic in the reply's size. Lines are kept whole while the error text is
// shorter than this, and dropped after that.
constexpr size_t MaxErrorTextLength = size_t{1} << 20;

// A dictionary is scanned linearly up to this many keys; beyond it a hash index is kept.
constexpr size_t LinearLookupLimit = 8;

constexpr char16_t CR = 13;
constexpr char16_t LF = 10;
constexpr char16_t Tab = 9;

Text JsonErrors;

Text PositionText(size_t position) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, position).ptr;
  return Text(digits, end);
}

bool IsNumberCharacter(char16_t c) {
  return (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.' || c == u'e' || c == u'E';
}

// The value of the leading hex digits of `digits` (0 when there are none).
char16_t LeadingHexValue(TextView digits) {
  unsigned value = 0;
  for (char16_t c : digits) {
    int digit = HexDigitValue(c);
    if (digit < 0) {
      break;
    }
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return static_cast<char16_t>(value);
}

// One parse: the text, the 1-based position that the readers pass along, and the state
// that spans readers. Positions may run past the end (a \u escape always advances by
// four), so every look at the text goes through Inside(), At() or Mid().
class Reader {
public:
  Reader(TextView text, Text& errors) : text_(text), errors_(errors) {}

  ObjectRef ReadDocument() {
    SkipFiller();
    if (AtCharacter(u'{')) {
      return ScanObject();
    }
    if (AtCharacter(u'[')) {
      return ScanArray();
    }
    errors_ = InvalidJson;
    return nullptr;
  }

private:
  // Counts the open containers for as long as one of them is being read.
  class OpenLevel {
  public:
    explicit OpenLevel(int& depth) : depth_(depth) { ++depth_; }
    ~OpenLevel() { --depth_; }
    OpenLevel(const OpenLevel&) = delete;
    OpenLevel& operator=(const OpenLevel&) = delete;

  private:
    int& depth_;
  };

  bool Inside() const { return pos_ <= text_.size(); }
  char16_t At() const { return text_[pos_ - 1]; }
  bool AtCharacter(char16_t c) const { return Inside() && At() == c; }

  // Up to `count` characters from the 1-based `position`; empty past the end.
  TextView Mid(size_t position, size_t count = TextView::npos) const {
    if (position > text_.size()) {
      return {};
    }
    return text_.substr(position - 1, count);
  }
  TextView LastCharacters(size_t count) const {
    return text_.substr(text_.size() > count ? text_.size() - count : 0);
  }

  void Complain(std::initializer_list<TextView> pieces) {
    if (errors_.size() >= MaxErrorTextLength) {
      return;
    }
    for (TextView piece : pieces) {
      errors_ += piece;
    }
    errors_ += LineEnd;
  }

  // Steps over blanks, line breaks, parentheses and comments. "/" and "*" are consumed as
  // comment marks wherever they stand between tokens, so a stray one is filler too.
  void SkipFiller() {
    bool slash = false;    // a "/" or "*" has just been seen
    bool skipping = false; // inside a comment
    bool block = false;    // inside a block comment
    while (Inside()) {
      char16_t c = At();
      if (c == CR || c == LF) {
        if (!block) {
          slash = false;
          skipping = false;
        }
      } else if (c == Tab || c == u' ' || c == u'(' || c == u')') {
        // Filler in every state.
      } else if (c == u'/') {
        if (!block) {
          if (slash) {
            slash = false;
            skipping = true;
          } else {
            slash = true;
            skipping = false;
          }
        } else if (slash) {
          slash = skipping = block = false;
        }
      } else if (c == u'*') {
        if (slash) {
          slash = false;
          skipping = true;
          block = true;
        } else {
          slash = true;
        }
      } else if (!skipping) {
        return;
      }
      ++pos_;
    }
  }

  // True when the reader just ended because the nesting limit was reached; every open
  // level then ends with what it has read.
  bool Abandoned() const { return tooDeep_; }

  // Called once the container's level is counted: past the limit the line is written
  // once and the whole parse winds down, since a reply this deep is no reply of the service
  // and reading on would only exhaust the stack.
  bool EnterLevel() {
    if (depth_ <= MaxDepth) {
      return true;
    }
    Complain({NestingTooDeepAt, PositionText(pos_)});
    tooDeep_ = true;
    return false;
  }

  Variant ScanValue() {
    SkipFiller();
    if (!Inside()) {
      return ScanNumber();
    }
    switch (At()) {
    case u'{':
      return Variant::FromObject(ScanObject());
    case u'[':
      return Variant::FromObject(ScanArray());
    case u'"':
    case u'\'':
      return Variant(ScanString());
    case u't':
    case u'f':
      return ScanBoolean();
    case u'n':
      return ScanNull();
    default:
      return ScanNumber();
    }
  }

  std::shared_ptr<Dictionary> ScanObject() {
    auto dictionary = std::make_shared<Dictionary>();
    SkipFiller();
    if (!AtCharacter(u'{')) {
      Complain({InvalidObjectAt, PositionText(pos_), PositionSeparator, Mid(pos_)});
      return dictionary;
    }
    OpenLevel level(depth_);
    if (!EnterLevel()) {
      return dictionary;
    }
    ++pos_;
    for (;;) {
      SkipFiller();
      if (AtCharacter(u'}')) {
        ++pos_;
        return dictionary;
      }
      // Commas are optional between members, and one may come first.
      if (AtCharacter(u',')) {
        ++pos_;
        SkipFiller();
      } else if (!Inside()) {
        Complain({MissingBrace, LastCharacters(ExcerptLength)});
        return dictionary;
      }
      Text key = ScanKey();
      try {
        dictionary->Add(key, ScanValue());
      } catch (const RuntimeError& error) {
        Complain({error.Description(), DescriptionSeparator, key});
        return dictionary;
      } catch (const std::bad_alloc&) {
        Complain({StandardDescription(ErrorNumber::OutOfMemory), DescriptionSeparator, key});
        return dictionary;
      }
      if (Abandoned()) {
        return dictionary;
      }
    }
  }

  std::shared_ptr<List> ScanArray() {
    auto list = std::make_shared<List>();
    SkipFiller();
    if (!AtCharacter(u'[')) {
      Complain({InvalidArrayAt, PositionText(pos_), PositionSeparator, Mid(pos_, ExcerptLength)});
      return list;
    }
    OpenLevel level(depth_);
    if (!EnterLevel()) {
      return list;
    }
    ++pos_;
    for (;;) {
      SkipFiller();
      if (AtCharacter(u']')) {
        ++pos_;
        return list;
      }
      if (AtCharacter(u',')) {
        ++pos_;
        SkipFiller();
      } else if (!Inside()) {
        Complain({MissingBracket, LastCharacters(ExcerptLength)});
        return list;
      }
      size_t elementStart = pos_;
      try {
        list->Add(ScanValue());
      } catch (const RuntimeError& error) {
        Complain({error.Description(), DescriptionSeparator, Mid(pos_, ExcerptLength)});
        return list;
      } catch (const std::bad_alloc&) {
        Complain({StandardDescription(ErrorNumber::OutOfMemory), DescriptionSeparator,
                  Mid(pos_, ExcerptLength)});
        return list;
      }
      // A failed true, false or null does not advance; reading on from there would only
      // repeat the same failure.
      if (Abandoned() || pos_ == elementStart) {
        return list;
      }
    }
  }

  // A key is written with double quotes, single quotes or none. Quote characters are
  // never part of it, blanks and line breaks are dropped even inside quotes, and a
  // backslash has no special meaning. The key ends at a ":" outside quotes (consumed) or
  // at the end of the text.
  Text ScanKey() {
    Text key;
    bool inDoubleQuotes = false;
    bool inSingleQuotes = false;
    SkipFiller();
    while (Inside()) {
      char16_t c = At();
      if (c == u'"' || c == u'\'') {
        ++pos_;
        bool& inQuotes = c == u'"' ? inDoubleQuotes : inSingleQuotes;
        inQuotes = !inQuotes;
        if (inQuotes) {
          continue;
        }
        // A closed quoted part must be followed by the colon, which the next round takes.
        SkipFiller();
        if (!AtCharacter(u':')) {
          Complain({InvalidKeyAt, PositionText(pos_), PositionSeparator, key});
          return key;
        }
        continue;
      }
      ++pos_;
      if (c == u':') {
        if (!inDoubleQuotes && !inSingleQuotes) {
          return key;
        }
        key += c;
        continue;
      }
      if (c != u' ' && c != Tab && c != CR && c != LF) {
        key += c;
      }
    }
    return key;
  }

  // A string in double or single quotes; the other quote needs no escape inside it. An
  // unterminated string ends with the text and is not an error.
  Text ScanString() {
    SkipFiller();
    if (!Inside()) {
      return Text();
    }
    char16_t delimiter = At();
    ++pos_;
    builder_.Remove(0, builder_.Length());
    while (Inside()) {
      // Runs of ordinary characters are copied whole.
      size_t runStart = pos_;
      while (Inside() && At() != delimiter && At() != u'\\') {
        ++pos_;
      }
      if (pos_ > runStart) {
        builder_.Append(text_.substr(runStart - 1, pos_ - runStart));
      }
      if (!Inside()) {
        break;
      }
      if (At() == delimiter) {
        ++pos_;
        return builder_.toString();
      }
      ++pos_; // the backslash
      if (!Inside()) {
        break;
      }
      AppendEscape();
    }
    return builder_.toString();
  }

  // The character after a backslash, at the position.
  void AppendEscape() {
    char16_t escaped = At();
    char16_t replacement = escaped;
    switch (escaped) {
    case u'"':
    case u'\\':
    case u'/':
    case u'\'':
      break;
    case u'b':
      replacement = 8;
      break;
    case u'f':
      replacement = 12;
      break;
    case u'n':
      replacement = LF;
      break;
    case u'r':
      replacement = CR;
      break;
    case u't':
      replacement = Tab;
      break;
    case u'u':
      // Four characters are taken even when fewer are hex digits or the text ends.
      ++pos_;
      replacement = LeadingHexValue(Mid(pos_, 4));
      builder_.Append(TextView(&replacement, 1));
      pos_ += 4;
      return;
    default:
      // Any other escaped character is left where it is and read as an ordinary one.
      return;
    }
    builder_.Append(TextView(&replacement, 1));
    ++pos_;
  }

  // A number runs over the characters "+-0123456789.eE". One that reaches the end of the
  // text is incomplete and reads as the empty value; otherwise its text is converted, and
  // a malformed or out-of-range text raises the conversion error for the caller to report.
  Variant ScanNumber() {
    SkipFiller();
    size_t start = pos_;
    while (Inside() && IsNumberCharacter(At())) {
      ++pos_;
    }
    if (!Inside()) {
      return Variant();
    }
    return Variant::FromDecimal(Decimal::Parse(text_.substr(start - 1, pos_ - start)));
  }

  // A failure does not advance and yields false.
  Variant ScanBoolean() {
    SkipFiller();
    if (Mid(pos_, 4) == u"true") {
      pos_ += 4;
      return Variant::Boolean(true);
    }
    if (Mid(pos_, 5) == u"false") {
      pos_ += 5;
      return Variant::Boolean(false);
    }
    Complain({InvalidBooleanAt, PositionText(pos_), PositionSeparator, Mid(pos_)});
    return Variant::Boolean(false);
  }

  // A failure does not advance and yields the empty value.
  Variant ScanNull() {
    SkipFiller();
    if (Mid(pos_, 4) == u"null") {
      pos_ += 4;
      return Variant::Null();
    }
    Complain({InvalidNullAt, PositionText(pos_), PositionSeparator, Mid(pos_)});
    return Variant();
  }

  TextView text_;
  Text& errors_;
  size_t pos_ = 1;
  int depth_ = 0;
  bool tooDeep_ = false;
  // One builder serves every string of the parse; emptying it keeps its capacity.
  StringBuilder builder_;
};

} // namespace

const Variant& Dictionary::Item(TextView key) const {
  static const Variant empty;
  int64_t index = IndexOf(key);
  return index < 0 ? empty : values_[static_cast<size_t>(index)];
}

bool Dictionary::Exists(TextView key) const {
  return IndexOf(key) >= 0;
}

void Dictionary::Add(Text key, Variant value) {
  if (IndexOf(key) >= 0) {
    RaiseError(ErrorNumber::DuplicateKey);
  }
  keys_.push_back(std::move(key));
  try {
    values_.push_back(std::move(value));
    size_t count = keys_.size();
    if (count <= LinearLookupLimit) {
      return;
    }
    if (count * 2 > slots_.size()) {
      RebuildIndex(slots_.empty() ? 64 : slots_.size() * 2);
      return;
    }
    IndexKey(count - 1);
  } catch (...) {
    // Leave the dictionary as it was: keys and values paired, the index whole.
    values_.resize(keys_.size() - 1);
    keys_.pop_back();
    throw;
  }
}

int64_t Dictionary::IndexOf(TextView key) const {
  if (slots_.empty()) {
    for (size_t i = 0; i < keys_.size(); ++i) {
      if (keys_[i] == key) {
        return static_cast<int64_t>(i);
      }
    }
    return -1;
  }
  size_t mask = slots_.size() - 1;
  for (size_t slot = std::hash<TextView>()(key) & mask; slots_[slot] != 0;
       slot = (slot + 1) & mask) {
    size_t index = slots_[slot] - 1;
    if (keys_[index] == key) {
      return static_cast<int64_t>(index);
    }
  }
  return -1;
}

void Dictionary::RebuildIndex(size_t slotCount) {
  std::vector<uint32_t> slots(slotCount, 0);
  slots_.swap(slots);
  for (size_t i = 0; i < keys_.size(); ++i) {
    IndexKey(i);
  }
}

void Dictionary::IndexKey(size_t keyIndex) {
  size_t mask = slots_.size() - 1;
  size_t slot = std::hash<TextView>()(keys_[keyIndex]) & mask;
  while (slots_[slot] != 0) {
    slot = (slot + 1) & mask;
  }
  slots_[slot] = static_cast<uint32_t>(keyIndex + 1);
}

const Variant& List::Item(int32_t position) const {
  if (position < 1 || static_cast<size_t>(position) > items_.size()) {
    RaiseError(ErrorNumber::SubscriptOutOfRange);
  }
  return items_[static_cast<size_t>(position) - 1];
}

void List::Add(Variant value) {
  items_.push_back(std::move(value));
}

ObjectRef ParseJsonText(const Text& text) {
  JsonErrors.clear();
  try {
    Reader reader(text, JsonErrors);
    return reader.ReadDocument();
  } catch (...) {
    // Nothing leaves the reader; a failure outside every container (memory) yields
    // nothing, with whatever lines were collected.
    return nullptr;
  }
}

Text JsonErrorText() {
  return JsonErrors;
}

} // namespace JSON
