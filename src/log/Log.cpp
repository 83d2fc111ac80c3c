#include "log/Log.h"

#include "base/Ansi.h"
#include "base/RuntimeError.h"
#include "log/LogFileErrors.h"
#include "log/Logger.h"

#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace Log {
namespace {

constexpr const char16_t* NoProgramLog = u"There is no program log";

#ifdef _WIN32
constexpr PathStyle NativeStyle = PathStyle::Windows;
#else
constexpr PathStyle NativeStyle = PathStyle::Posix;
#endif

// Before the shell makes its log the program's, and after, a line still reaches someone.
void WriteToStandardError(const Text& message) noexcept {
  try {
    std::cerr << ToUtf8(message) << std::endl;
  } catch (...) {
  }
}

} // namespace

namespace {

// The scopes that keep lines, each with its thread. A table rather than a thread_local: the
// MinGW runtime's thread-local storage can hang a thread that ends (seen under Wine), and
// there are only ever a few such threads.
struct KeepingTable {
  std::mutex mutex;
  std::vector<std::pair<std::thread::id, KeepLinesOnThisThread*>> threads;
};

// Never destroyed: a database worker left in a driver's call that never returned may come
// back and log while the process ends, after the static objects are gone.
KeepingTable& Keeping() {
  static KeepingTable* const table = new KeepingTable;
  return *table;
}

// The scope that keeps this thread's lines, if any.
KeepLinesOnThisThread* ThisThreadsKeeper() {
  KeepingTable& keeping = Keeping();
  const std::lock_guard<std::mutex> lock(keeping.mutex);
  const std::thread::id self = std::this_thread::get_id();
  for (auto it = keeping.threads.rbegin(); it != keeping.threads.rend(); ++it) {
    if (it->first == self) {
      return it->second;
    }
  }
  return nullptr;
}

} // namespace

KeepLinesOnThisThread::KeepLinesOnThisThread() {
  KeepingTable& keeping = Keeping();
  const std::lock_guard<std::mutex> lock(keeping.mutex);
  keeping.threads.emplace_back(std::this_thread::get_id(), this);
}

KeepLinesOnThisThread::~KeepLinesOnThisThread() {
  KeepingTable& keeping = Keeping();
  const std::lock_guard<std::mutex> lock(keeping.mutex);
  std::erase_if(keeping.threads, [this](const auto& entry) { return entry.second == this; });
}

void WriteKeptLines(const std::vector<KeptLine>& lines) noexcept {
  for (const KeptLine& line : lines) {
    try {
      if (line.databaseError) {
        LogDatabaseErrors({*line.databaseError});
      } else {
        WriteLog(line.message);
      }
    } catch (...) {
    }
  }
}

void WriteLog(const Text& message) noexcept {
  if (KeepLinesOnThisThread* keeper = ThisThreadsKeeper()) {
    try {
      keeper->Keep({.message = message, .databaseError = std::nullopt});
      return;
    } catch (...) {
      // Out of memory: written here rather than lost.
    }
  }
  if (Logger* log = ProgramLog()) {
    log->Write(message);
    return;
  }
  WriteToStandardError(message);
}

void WriteLogOrReport(const Text& message) noexcept {
  WriteLog(message);
}

void LogDatabaseErrors(const std::vector<DatabaseError>& errors) {
  if (KeepLinesOnThisThread* keeper = ThisThreadsKeeper()) {
    for (const DatabaseError& error : errors) {
      keeper->Keep({.message = Text(), .databaseError = error});
    }
    return;
  }
  if (Logger* log = ProgramLog()) {
    log->WriteDatabaseErrors(errors);
    return;
  }
  for (const DatabaseError& error : errors) {
    WriteToStandardError(error.description);
  }
}

Text ReadTodayLog() {
  Logger* log = ProgramLog();
  if (log == nullptr) {
    RaisePathFileAccessError(NoProgramLog);
  }
  return TodayLogReader(*log).Read().text;
}

std::vector<Text> DirectoryLevels(const Text& folder, PathStyle style) {
  const char16_t separator = style == PathStyle::Windows ? u'\\' : u'/';
  // Positions count from 0 here. A drive path starts looking after "C:\", a network path
  // after the two leading backslashes; the levels before them are not folders one can make.
  size_t position = 0;
  if (style == PathStyle::Windows) {
    if (folder.find(u':') != Text::npos) {
      position = 3;
    } else if (folder.starts_with(u"\\\\")) {
      position = 2;
    }
  }
  std::vector<Text> levels;
  while (position < folder.size()) {
    while (position < folder.size() && folder[position] != separator) {
      ++position;
    }
    Text prefix = folder.substr(0, position + 1);
    if (prefix.ends_with(separator)) {
      prefix.pop_back();
    }
    // A rooted path's first level is the root itself, which always exists.
    if (!prefix.empty()) {
      levels.push_back(std::move(prefix));
    }
    ++position;
  }
  return levels;
}

bool CreateDirectoryPath(const Text& folder) {
  for (const Text& level : DirectoryLevels(folder, NativeStyle)) {
    if (FolderExists(level)) {
      continue;
    }
    std::error_code error;
    std::filesystem::create_directory(std::filesystem::path(level), error);
    if (error) {
      return false;
    }
  }
  return FolderExists(folder);
}

bool IsErrorMessage(TextView message) {
  return message.starts_with(u"No fue posible") || message.starts_with(u"Error") ||
         message.starts_with(u"Este programa no es compatible");
}

TodayLogReader::Update TodayLogReader::Read() {
  const Text file = log_.PrepareTodayFile();
  // Anything else of that name (a folder, say) opens on some systems and then reports a
  // size that is no size at all.
  std::error_code error;
  if (!std::filesystem::is_regular_file(std::filesystem::path(file), error)) {
    RaisePathFileAccessError(file);
  }
  std::ifstream stream(std::filesystem::path(file), std::ios::binary | std::ios::ate);
  if (!stream.is_open()) {
    RaisePathFileAccessError(file);
  }
  const std::streamoff size = stream.tellg();
  if (size < 0) {
    RaiseDeviceIOError(file);
  }
  const bool startOver = file != file_ || static_cast<uint64_t>(size) < position_.offset;
  Position position = startOver ? Position() : position_;
  // Up to the size seen above: a line appended meanwhile is read by the next call.
  std::string bytes(static_cast<size_t>(static_cast<uint64_t>(size) - position.offset), '\0');
  stream.seekg(static_cast<std::streamoff>(position.offset));
  stream.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (stream.bad()) {
    RaiseDeviceIOError(file);
  }
  bytes.resize(static_cast<size_t>(stream.gcount()));

  Update update{startOver ? Change::StartOver : Change::Append, position.Continue(FromAnsi(bytes))};
  position.offset += bytes.size();
  file_ = file;
  position_ = position;
  return update;
}

Text TodayLogReader::Position::Continue(TextView characters) {
  // Windows-1252 has one byte per character, so a read never ends inside a character; it may
  // end between the carriage return and the line feed of one line end.
  if (afterCarriageReturn && characters.starts_with(u'\n')) {
    characters.remove_prefix(1);
    afterCarriageReturn = false;
  }
  if (characters.empty()) {
    return Text();
  }
  // One log line per row of the box: lines joined by line feeds, the separator a plain
  // text box breaks rows on. A line ends at CR or at CR LF, neither of which belongs to the
  // line; the end of the last line read is left out, as no line follows it yet.
  Text text;
  text.reserve(characters.size() + 1);
  if (anyLine && !openLine) {
    text += u'\n';
  }
  for (size_t i = 0; i < characters.size(); ++i) {
    if (characters[i] != u'\r') {
      text += characters[i];
      continue;
    }
    if (i + 1 < characters.size() && characters[i + 1] == u'\n') {
      ++i;
    }
    if (i + 1 < characters.size()) {
      text += u'\n';
    }
  }
  anyLine = true;
  afterCarriageReturn = characters.ends_with(u'\r');
  openLine = !afterCarriageReturn && !characters.ends_with(u"\r\n");
  return text;
}

} // namespace Log
