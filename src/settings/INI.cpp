#include "settings/INI.h"

#include "base/Ansi.h"
#include "platform/FileReplacement.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace INI {
namespace {

constexpr std::string_view Utf8Mark = "\xEF\xBB\xBF";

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
  const std::string_view name =
      trimmed.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
  return TrimBlanks(name);
}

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
  const size_t equals = line.find('=');
  if (equals == std::string_view::npos) {
    return std::nullopt;
  }
  return KeyLine{TrimBlanks(line.substr(0, equals)), line.substr(equals + 1)};
}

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
    return error ? FileState::Unreadable : FileState::Missing;
  }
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
    bytes.remove_prefix(Utf8Mark.size());
  }
  lines_ = SplitLines(bytes);
}

Text Document::Decode(std::string_view bytes) const {
  return encoding_ == Encoding::Utf8WithMark ? FromUtf8(bytes) : FromAnsi(bytes);
}

std::string Document::Encode(const Text& text) const {
  return encoding_ == Encoding::Utf8WithMark ? ToUtf8(text) : ToAnsi(text);
}

bool Document::SameName(std::string_view bytes, const Text& name) const {
  return ToLowerText(Decode(bytes)) == ToLowerText(name);
}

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
      lines_[i] = keyLine;
      return;
    }
    if (!TrimBlanks(WithoutCarriageReturn(lines_[i])).empty()) {
      lastContent = i;
    }
  }
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(lastContent + 1), keyLine);
}

std::string Document::Bytes() const {
  std::string bytes(encoding_ == Encoding::Utf8WithMark ? Utf8Mark : std::string_view());
  for (const std::string& line : lines_) {
    bytes += line;
    bytes += '\n';
  }
  return bytes;
}

std::optional<Document> LoadDocument(const Text& file) {
  std::string bytes;
  switch (ReadFileBytes(file, bytes)) {
  case FileState::Missing:
    return Document();
  case FileState::Unreadable:
    return std::nullopt;
  case FileState::Read:
    break;
  }
  return Document(bytes);
}

bool SaveDocument(const Text& file, const Document& document) {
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
    return;
  }
  document->Write(section, key, value);
  SaveDocument(file, *document);
}

} // namespace INI
