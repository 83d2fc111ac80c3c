// The start with the session on a Linux desktop: an XDG autostart entry, which every
// desktop that follows the freedesktop.org autostart rules starts when the user logs in.

#include "platform/Host.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <unistd.h>

namespace platform {
namespace {

namespace fs = std::filesystem;

// Named after the program, so that it is ours to replace or remove.
constexpr char EntryFileName[] = "ServicioFenquilTarvel.desktop";

// $XDG_CONFIG_HOME, or ~/.config when it is unset, empty or relative, as the base
// directory rules say.
std::optional<fs::path> AutostartFolder() {
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  if (configHome != nullptr && fs::path(configHome).is_absolute()) {
    return fs::path(configHome) / "autostart";
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') {
    return std::nullopt;
  }
  return fs::path(home) / ".config" / "autostart";
}

std::optional<fs::path> EntryFile() {
  auto folder = AutostartFolder();
  if (!folder) {
    return std::nullopt;
  }
  return *folder / EntryFileName;
}

// The executable as one quoted argument of Exec. Inside the quotes a backslash, a double
// quote, a backquote and a dollar sign are escaped with a backslash; then, since Exec is a
// string value, every backslash is escaped once more; a percent sign would start a field
// code, so it is doubled.
std::string QuotedExecArgument(const std::string& path) {
  std::string quoted = "\"";
  for (const char c : path) {
    switch (c) {
    case '\\':
      quoted += "\\\\\\\\";
      break;
    case '"':
    case '`':
    case '$':
      quoted += "\\\\";
      quoted += c;
      break;
    case '%':
      quoted += "%%";
      break;
    default:
      quoted += c;
    }
  }
  return quoted + "\"";
}

// Undoes the escapes of a string value: \s, \n, \t, \r and \\.
std::string UnescapedStringValue(const std::string& value) {
  std::string plain;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      plain += value[i];
      continue;
    }
    switch (const char next = value[++i]) {
    case 's':
      plain += ' ';
      break;
    case 'n':
      plain += '\n';
      break;
    case 't':
      plain += '\t';
      break;
    case 'r':
      plain += '\r';
      break;
    case '\\':
      plain += '\\';
      break;
    default:
      plain += '\\';
      plain += next;
    }
  }
  return plain;
}

// The first argument of an Exec value, undoing the string escapes, the quoting and the
// doubled percent signs in that order; nullopt when a quote is not closed.
std::optional<std::string> FirstExecArgument(const std::string& value) {
  const std::string command = UnescapedStringValue(value);
  std::string argument;
  if (command.starts_with('"')) {
    size_t i = 1;
    for (; i < command.size() && command[i] != '"'; ++i) {
      if (command[i] == '\\' && i + 1 < command.size()) {
        ++i;
      }
      argument += command[i];
    }
    if (i >= command.size()) {
      return std::nullopt;
    }
  } else {
    argument = command.substr(0, command.find(' '));
  }
  std::string program;
  for (size_t i = 0; i < argument.size(); ++i) {
    program += argument[i];
    if (argument[i] == '%' && i + 1 < argument.size() && argument[i + 1] == '%') {
      ++i;
    }
  }
  return program;
}

// Removes the spaces around a key or a value.
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Whether the entry starts the given executable: its main group's Exec names it, and it is
// neither hidden (a deleted entry) nor switched off by the desktop's own settings.
bool EntryStarts(const fs::path& file, const std::string& executable) {
  std::ifstream entry(file);
  if (!entry) {
    return false;
  }
  bool inMainGroup = false;
  std::optional<std::string> program;
  std::string line;
  while (std::getline(entry, line)) {
    line = Trimmed(line);
    if (line.empty() || line[0] == '#') {
      continue;
    }
    if (line[0] == '[') {
      inMainGroup = line == "[Desktop Entry]";
      continue;
    }
    const size_t equals = line.find('=');
    if (!inMainGroup || equals == std::string::npos) {
      continue;
    }
    const std::string key = Trimmed(line.substr(0, equals));
    const std::string value = Trimmed(line.substr(equals + 1));
    if ((key == "Hidden" && value == "true") ||
        (key == "X-GNOME-Autostart-enabled" && value == "false")) {
      return false;
    }
    if (key == "Exec") {
      program = FirstExecArgument(value);
    }
  }
  return program.has_value() && *program == executable;
}

// A path the entry's text cannot carry: a line break would end the Exec line.
bool CanBeWritten(const std::string& path) {
  return !path.empty() && path.find_first_of("\n\r") == std::string::npos;
}

bool WriteEntry(const fs::path& file, const std::string& executable) {
  std::error_code error;
  fs::create_directories(file.parent_path(), error);
  if (error) {
    return false;
  }
  // Written beside the entry and renamed over it, so a desktop reading the folder never
  // sees half an entry.
  const fs::path partial = file.string() + ".partial";
  {
    std::ofstream entry(partial, std::ios::binary | std::ios::trunc);
    entry << "[Desktop Entry]\n"
             "Type=Application\n"
             "Name=Tarvel - Fenquil\n"
             "Comment=Servicio de facturaci\xC3\xB3n de tickets\n"
          << "Exec=" << QuotedExecArgument(executable) << "\n"
          << "Terminal=false\n";
    if (!entry.flush()) {
      fs::remove(partial, error);
      return false;
    }
  }
  fs::rename(partial, file, error);
  if (error) {
    fs::remove(partial, error);
    return false;
  }
  return true;
}

} // namespace

bool IsStartedWithSession() {
  const auto file = EntryFile();
  return file && EntryStarts(*file, ToUtf8(ExecutablePath()));
}

bool SetStartedWithSession(bool start) {
  const auto file = EntryFile();
  if (!file) {
    return false;
  }
  if (!start) {
    std::error_code error;
    fs::remove(*file, error);
    return !error;
  }
  const std::string executable = ToUtf8(ExecutablePath());
  return CanBeWritten(executable) && WriteEntry(*file, executable);
}

} // namespace platform
