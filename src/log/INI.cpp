#include "log/INI.h"

#include "base/Ansi.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace INI {
namespace {

// One line of the file as it stands on disk, without its line feed. A carriage return that
// ended it stays, so lines the program does not touch are written back byte for byte.
using RawLine = std::string;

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

bool SameName(std::string_view bytes, const Text& name) {
  return ToLowerText(FromAnsi(bytes)) == ToLowerText(name);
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

std::optional<std::string> ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  if (!stream.is_open()) {
    return std::nullopt;
  }
  std::string bytes{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
  if (stream.bad()) {
    return std::nullopt;
  }
  return bytes;
}

std::vector<RawLine> SplitLines(const std::string& bytes) {
  std::vector<RawLine> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    const size_t feed = bytes.find('\n', start);
    if (feed == std::string::npos) {
      lines.push_back(bytes.substr(start));
      break;
    }
    lines.push_back(bytes.substr(start, feed - start));
    start = feed + 1;
  }
  return lines;
}

// The index of the first header line of section, if the file has that section.
std::optional<size_t> FindSection(const std::vector<RawLine>& lines, const Text& section) {
  for (size_t i = 0; i < lines.size(); ++i) {
    const auto name = SectionName(lines[i]);
    if (name && SameName(*name, section)) {
      return i;
    }
  }
  return std::nullopt;
}

// Makes a settings file readable by its owner only, since it holds the database password.
// On Windows the file keeps the folder's inherited permissions instead: a POS machine may run
// the program under several Windows users, who all need the file.
void RestrictToOwner(const std::filesystem::path& file, std::error_code& error) {
#ifdef _WIN32
  (void)file;
  error.clear();
#else
  std::filesystem::permissions(
      file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
      std::filesystem::perm_options::replace, error);
#endif
}

// Writes the new content beside the file and renames it over the old one, so a crash or a
// full disk never leaves half a settings file behind.
bool ReplaceFile(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::path temporary = path;
  temporary += ".tmp";
  std::error_code error;
  {
    std::ofstream stream(temporary, std::ios::binary | std::ios::trunc);
    if (!stream.is_open()) {
      return false;
    }
    // Restricted before the content goes in: the file holds the database password.
    RestrictToOwner(temporary, error);
    stream.write(content.data(), static_cast<std::streamsize>(content.size()));
    stream.close();
    if (stream.fail() || error) {
      std::filesystem::remove(temporary, error);
      return false;
    }
  }
  std::filesystem::rename(temporary, path, error);
  if (error) {
    std::filesystem::remove(temporary, error);
    return false;
  }
  return true;
}

} // namespace

Text ReadIniValue(const Text& file, const Text& section, const Text& key,
                  const Text& defaultValue) {
  const auto bytes = ReadFileBytes(std::filesystem::path(file));
  if (!bytes) {
    return defaultValue;
  }
  const std::vector<RawLine> lines = SplitLines(*bytes);
  const auto header = FindSection(lines, section);
  if (!header) {
    return defaultValue;
  }
  for (size_t i = *header + 1; i < lines.size() && !SectionName(lines[i]); ++i) {
    const auto keyLine = ParseKeyLine(lines[i]);
    if (keyLine && SameName(keyLine->key, key)) {
      return FromAnsi(keyLine->value.substr(0, MaxValueLength));
    }
  }
  return defaultValue;
}

void WriteIniValue(const Text& file, const Text& section, const Text& key, const Text& value) {
  const std::filesystem::path path(file);
  std::vector<RawLine> lines;
  std::error_code error;
  if (std::filesystem::exists(path, error)) {
    const auto bytes = ReadFileBytes(path);
    if (!bytes) {
      return;
    }
    lines = SplitLines(*bytes);
  }

  const RawLine keyLine = ToAnsi(key) + "=" + ToAnsi(value) + "\r";
  const auto header = FindSection(lines, section);
  if (!header) {
    RawLine headerLine = "[";
    headerLine.append(ToAnsi(section)).append("]\r");
    lines.push_back(std::move(headerLine));
    lines.push_back(keyLine);
  } else {
    // A new key goes after the section's last non-blank line, so keys written in order
    // stand in that order and blank lines that separate sections stay where they were.
    size_t lastContent = *header;
    std::optional<size_t> existing;
    for (size_t i = *header + 1; i < lines.size() && !SectionName(lines[i]); ++i) {
      if (!TrimBlanks(WithoutCarriageReturn(lines[i])).empty()) {
        lastContent = i;
      }
      const auto parsed = ParseKeyLine(lines[i]);
      if (!existing && parsed && SameName(parsed->key, key)) {
        existing = i;
      }
    }
    if (existing) {
      lines[*existing] = keyLine;
    } else {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(lastContent + 1), keyLine);
    }
  }

  std::string content;
  for (const RawLine& line : lines) {
    content += line;
    content += '\n';
  }
  ReplaceFile(path, content);
}

} // namespace INI
