/*
 * Reads and sets values in an INI text held as a list of lines. Bytes enter through the Document
 * constructor, which picks the encoding from the leading mark, and leave through Bytes, which
 * reverses that choice. Read and Write both find a header with FindSection, then scan as far as
 * the next header, so they agree on which line holds a key. Once problem_ is set, Read gives
 * defaults, Write does nothing and Bytes returns the original bytes. ReadIniValue and
 * WriteIniValue load the file afresh on each call.
 */
#include "settings/INI.h"

#include "base/Ansi.h"
#include "platform/FileReplacement.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace INI {
namespace {

constexpr std::string_view Utf8Mark = "\xEF\xBB\xBF";
// Both UTF-16 marks are two bytes long; the constructor relies on this when it drops either one
// with substr(2).
constexpr std::string_view Utf16LittleEndianMark = "\xFF\xFE";
constexpr std::string_view Utf16BigEndianMark = "\xFE\xFF";
constexpr const char16_t* OddLength = u"UTF-16 con un n\u00FAmero impar de bytes";
constexpr const char16_t* HalfPair =
    u"UTF-16 con la mitad de un par sustituto en la posici\u00F3n ";

enum class ByteOrder { LittleEndian, BigEndian };

// The code units of UTF-16 bytes, or why they are not UTF-16.
std::optional<Text> Utf16Units(std::string_view bytes, ByteOrder order, Text& problem) {
  if (bytes.size() % 2 != 0) {
    problem = OddLength;
    return std::nullopt;
  }
  Text units(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) {
    // Going through unsigned char keeps a byte of 0x80 or more from being sign-extended, which
    // would set the bits of the other half.
    const auto first = static_cast<unsigned char>(bytes[2 * i]);
    const auto second = static_cast<unsigned char>(bytes[2 * i + 1]);
    // The bytes 41 00 give 0x0041 in little-endian order and 0x4100 in big-endian order.
    units[i] = order == ByteOrder::LittleEndian ? static_cast<char16_t>(first | second << 8)
                                                : static_cast<char16_t>(first << 8 | second);
  }
  // A lone surrogate has no UTF-8 form, so it could not be written back as it was.
  for (size_t i = 0; i < units.size(); ++i) {
    // The mask keeps the top six bits, which tell the halves apart: 0xD83D gives 0xD800, a high
    // half, and 0xDE00 gives 0xDC00, a low half.
    const bool high = (units[i] & 0xFC00) == 0xD800;
    const bool low = (units[i] & 0xFC00) == 0xDC00;
    if (high && i + 1 < units.size() && (units[i + 1] & 0xFC00) == 0xDC00) {
      // Steps over the low half of a valid pair, which the next round would otherwise take for a
      // lone one.
      ++i;
      continue;
    }
    if (high || low) {
      // The position counts code units from 1 and leaves out the byte-order mark.
      problem = HalfPair + FromAscii(std::to_string(i + 1));
      return std::nullopt;
    }
  }
  return units;
}

// The inverse of Utf16Units. It adds no mark; Bytes puts that in front.
std::string Utf16Bytes(TextView units, ByteOrder order) {
  std::string bytes;
  bytes.reserve(units.size() * 2);
  for (const char16_t unit : units) {
    const auto high = static_cast<char>(unit >> 8);
    const auto low = static_cast<char>(unit & 0xFF);
    bytes += order == ByteOrder::LittleEndian ? low : high;
    bytes += order == ByteOrder::LittleEndian ? high : low;
  }
  return bytes;
}

std::string_view WithoutCarriageReturn(std::string_view line) {
  if (line.ends_with('\r')) {
    line.remove_suffix(1);
  }
  return line;
}

std::string_view TrimBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) {
    return {};
  }
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// The name of a section header line ("[name]", blanks around it allowed), or nothing.
std::optional<std::string_view> SectionName(std::string_view line) {
  const std::string_view trimmed = TrimBlanks(WithoutCarriageReturn(line));
  if (!trimmed.starts_with('[')) {
    return std::nullopt;
  }
  const size_t close = trimmed.find(']');
  // Without a closing bracket the rest of the line is the name, and text after the first "]" is
  // ignored. For "[abc]" close is 4, so three characters are taken from index 1.
  const std::string_view name =
      trimmed.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
  return TrimBlanks(name);
}

// Both views point into the parsed line, so they hold only while that string is neither changed
// nor moved.
struct KeyLine {
  std::string_view key;
  std::string_view value;
};

// A "key=value" line: the key with blanks around it removed, the value exactly as it stands
// after the first "=". Comment lines (";") and lines without "=" hold no key.
std::optional<KeyLine> ParseKeyLine(std::string_view line) {
  line = WithoutCarriageReturn(line);
  const std::string_view trimmed = TrimBlanks(line);
  if (trimmed.empty() || trimmed.starts_with(';') || trimmed.starts_with('[')) {
    return std::nullopt;
  }
  // Searched in the untrimmed line so that the value keeps its blanks: " a = b " gives the key "a"
  // and the value " b ".
  const size_t equals = line.find('=');
  if (equals == std::string_view::npos) {
    return std::nullopt;
  }
  return KeyLine{TrimBlanks(line.substr(0, equals)), line.substr(equals + 1)};
}

// A line feed at the very end opens no further line: "a\nb\n" gives two lines, and empty input
// gives none.
std::vector<std::string> SplitLines(std::string_view bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    const size_t feed = bytes.find('\n', start);
    if (feed == std::string_view::npos) {
      lines.emplace_back(bytes.substr(start));
      break;
    }
    lines.emplace_back(bytes.substr(start, feed - start));
    start = feed + 1;
  }
  return lines;
}

// A value cut to the longest a read returns, without leaving half of a surrogate pair.
Text CutToMaxLength(Text value) {
  if (value.size() <= MaxValueLength) {
    return value;
  }
  value.resize(MaxValueLength);
  // If the last unit kept is a high surrogate, the cut removed its partner, so it goes too and the
  // result is 9998 units long.
  if ((value.back() & 0xFC00) == 0xD800) {
    value.pop_back();
  }
  return value;
}

enum class FileState { Missing, Unreadable, Read };

FileState ReadFileBytes(const Text& file, std::string& bytes) {
  const std::filesystem::path path(file);
  std::error_code error;
  if (!std::filesystem::exists(path, error)) {
    // Missing and Unreadable must stay apart: LoadDocument turns the first into an empty document
    // that may be saved, the second into no document at all.
    return error ? FileState::Unreadable : FileState::Missing;
  }
  // Binary mode keeps the carriage returns, which text mode on Windows would strip.
  std::ifstream stream(path, std::ios::binary);
  if (!stream.is_open()) {
    return FileState::Unreadable;
  }
  bytes.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
  return stream.bad() ? FileState::Unreadable : FileState::Read;
}

} // namespace

Document::Document(std::string_view bytes) : original_(bytes) {
  if (bytes.starts_with(Utf8Mark)) {
    encoding_ = Encoding::Utf8WithMark;
    lines_ = SplitLines(bytes.substr(Utf8Mark.size()));
    return;
  }
  const bool little = bytes.starts_with(Utf16LittleEndianMark);
  if (little || bytes.starts_with(Utf16BigEndianMark)) {
    encoding_ = little ? Encoding::Utf16LittleEndian : Encoding::Utf16BigEndian;
    Text problem;
    const auto units = Utf16Units(bytes.substr(2),
                                  little ? ByteOrder::LittleEndian : ByteOrder::BigEndian, problem);
    if (!units) {
      problem_ = problem;
      return;
    }
    // Held as UTF-8, the lines go through the same byte-wise parsing as the other encodings.
    lines_ = SplitLines(ToUtf8(*units));
    return;
  }
  lines_ = SplitLines(bytes);
}

Text Document::Decode(std::string_view bytes) const {
  return encoding_ == Encoding::Ansi ? FromAnsi(bytes) : FromUtf8(bytes);
}

std::string Document::Encode(const Text& text) const {
  return encoding_ == Encoding::Ansi ? ToAnsi(text) : ToUtf8(text);
}

bool Document::SameName(std::string_view bytes, const Text& name) const {
  // Decoding comes before lowering the case, so accented letters are compared as characters and
  // not as single bytes.
  return ToLowerText(Decode(bytes)) == ToLowerText(name);
}

// The first matching header wins; keys under a later section of the same name are not seen.
std::optional<size_t> Document::FindSection(const Text& section) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    const auto name = SectionName(lines_[i]);
    if (name && SameName(*name, section)) {
      return i;
    }
  }
  return std::nullopt;
}

Text Document::Read(const Text& section, const Text& key, const Text& defaultValue) const {
  if (problem_) {
    return defaultValue;
  }
  const auto header = FindSection(section);
  if (!header) {
    return defaultValue;
  }
  for (size_t i = *header + 1; i < lines_.size() && !SectionName(lines_[i]); ++i) {
    const auto keyLine = ParseKeyLine(lines_[i]);
    if (keyLine && SameName(keyLine->key, key)) {
      return CutToMaxLength(Decode(keyLine->value));
    }
  }
  return defaultValue;
}

void Document::Write(const Text& section, const Text& key, const Text& value) {
  if (problem_) {
    return;
  }
  // Bytes adds the line feed, so a written line ends in CR LF.
  const std::string keyLine = Encode(key) + "=" + Encode(value) + "\r";
  const auto header = FindSection(section);
  if (!header) {
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "[" + text + "]".
    std::string headerLine = "[";
    headerLine.append(Encode(section)).append("]\r");
    lines_.push_back(std::move(headerLine));
    lines_.push_back(keyLine);
    return;
  }
  // A new key goes after the section's last non-blank line, so keys written in order stand
  // in that order and blank lines that separate sections stay where they were.
  size_t lastContent = *header;
  for (size_t i = *header + 1; i < lines_.size() && !SectionName(lines_[i]); ++i) {
    const auto parsed = ParseKeyLine(lines_[i]);
    if (parsed && SameName(parsed->key, key)) {
      // The whole line is replaced, so the key takes the caller's spelling and loses any blanks
      // around it.
      lines_[i] = keyLine;
      return;
    }
    if (!TrimBlanks(WithoutCarriageReturn(lines_[i])).empty()) {
      lastContent = i;
    }
  }
  // With the header at 0, "a=1" at 1, a blank line at 2 and the next header at 3, lastContent is 1
  // and the key goes in at 2. In an empty section it lands right below the header.
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(lastContent + 1), keyLine);
}

std::string Document::Bytes() const {
  if (problem_) {
    return original_;
  }
  std::string text;
  for (const std::string& line : lines_) {
    text += line;
    text += '\n';
  }
  switch (encoding_) {
  case Encoding::Ansi:
    return text;
  case Encoding::Utf8WithMark:
    return std::string(Utf8Mark) + text;
  case Encoding::Utf16LittleEndian:
    return std::string(Utf16LittleEndianMark) + Utf16Bytes(FromUtf8(text), ByteOrder::LittleEndian);
  case Encoding::Utf16BigEndian:
    return std::string(Utf16BigEndianMark) + Utf16Bytes(FromUtf8(text), ByteOrder::BigEndian);
  }
  return text;
}

std::optional<Document> LoadDocument(const Text& file) {
  std::string bytes;
  switch (ReadFileBytes(file, bytes)) {
  case FileState::Missing:
    // This document has no original bytes and the ANSI encoding, so the first key written makes it
    // count as changed.
    return Document();
  case FileState::Unreadable:
    return std::nullopt;
  case FileState::Read:
    break;
  }
  return Document(bytes);
}

bool SaveDocument(const Text& file, const Document& document) {
  // A document with a problem also returns here, since its Bytes are the original ones.
  if (!document.Changed()) {
    return true;
  }
  return platform::ReplaceFileContent(file, document.Bytes());
}

Text ReadIniValue(const Text& file, const Text& section, const Text& key,
                  const Text& defaultValue) {
  const auto document = LoadDocument(file);
  if (!document) {
    return defaultValue;
  }
  return document->Read(section, key, defaultValue);
}

void WriteIniValue(const Text& file, const Text& section, const Text& key, const Text& value) {
  auto document = LoadDocument(file);
  if (!document) {
    // Going on with an empty document here would replace the content of a file that exists but
    // could not be read.
    return;
  }
  document->Write(section, key, value);
  SaveDocument(file, *document);
}

} // namespace INI
