#include "log/Log.h"

#include "base/Ansi.h"
#include "base/NumberText.h"
#include "base/RuntimeError.h"

#include <filesystem>
#include <iostream>
#include <iterator>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

namespace Log {
namespace {

constexpr const char16_t* FolderErrorMessage = u"Error en bitacora al crear el directorio ";

// The numbers and texts of the file errors the log raises to its callers.
constexpr int32_t PathFileAccessError = 75;
constexpr int32_t DeviceIOError = 57;
constexpr const char16_t* ErrorSource = u"ServicioFenquilTarvel";
constexpr const char16_t* PathFileAccessDescription = u"Path/File access error";
constexpr const char16_t* DeviceIODescription = u"Device I/O error";

#ifdef _WIN32
constexpr char16_t Separator = u'\\';
constexpr PathStyle NativeStyle = PathStyle::Windows;
#else
constexpr char16_t Separator = u'/';
constexpr PathStyle NativeStyle = PathStyle::Posix;
#endif

Text& FolderValue() {
  static Text folder;
  return folder;
}

std::function<void(const Text&)>& MessageBoxFunction() {
  static std::function<void(const Text&)> show;
  return show;
}

std::function<void(const Text&)>& UnwrittenLineFunction() {
  static std::function<void(const Text&)> handler;
  return handler;
}

std::function<void(const ErrorLine&)>& ErrorLineObserver() {
  static std::function<void(const ErrorLine&)> observer;
  return observer;
}

// Held while a line is appended, so that lines written at the same moment by two threads
// (the window's and a worker's) reach the file one after the other, never interleaved.
std::mutex& FileMutex() {
  static std::mutex mutex;
  return mutex;
}

std::function<platform::LocalDateTime()>& ClockFunction() {
  static std::function<platform::LocalDateTime()> now;
  return now;
}

std::filesystem::path ToPath(const Text& text) {
  return std::filesystem::path(text);
}

bool FolderExists(const Text& folder) {
  std::error_code error;
  return std::filesystem::is_directory(ToPath(folder), error);
}

bool FileExists(const Text& file) {
  std::error_code error;
  return std::filesystem::exists(ToPath(file), error);
}

void ShowMessage(const Text& message) {
  const auto& show = MessageBoxFunction();
  if (show) {
    show(message);
    return;
  }
  std::cerr << ToUtf8(message) << std::endl;
}

// Step 1 of opening or reading today's log: a folder that cannot be created is shown to the
// operator, the only message box of the program, and the caller goes on regardless.
void EnsureLogFolder() {
  const Text& folder = Folder();
  if (folder.empty() || FolderExists(folder)) {
    return;
  }
  if (!CreateDirectoryPath(folder)) {
    ShowMessage(FolderErrorMessage + folder);
  }
}

// dd/mm/yyyy and 24-hour time, the short date and time of the machines the log is read on.
Text TimeStamp(const platform::LocalDateTime& at) {
  return DigitPattern(at.day, 2) + u"/" + DigitPattern(at.month, 2) + u"/" +
         DigitPattern(at.year, 4) + u" " + DigitPattern(at.hour, 2) + u":" +
         DigitPattern(at.minute, 2) + u":" + DigitPattern(at.second, 2);
}

[[noreturn]] void RaiseFileError(int32_t number, const char16_t* description, const Text& file) {
  throw RuntimeError(number, ErrorSource, Text(description) + u": " + file);
}

} // namespace

void SetFolder(const Text& folder) {
  FolderValue() = folder;
}

const Text& Folder() {
  return FolderValue();
}

void SetMessageBox(std::function<void(const Text&)> show) {
  MessageBoxFunction() = std::move(show);
}

void SetClock(std::function<platform::LocalDateTime()> now) {
  ClockFunction() = std::move(now);
}

platform::LocalDateTime Now() {
  const auto& clock = ClockFunction();
  return clock ? clock() : platform::LocalNow();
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
    std::filesystem::create_directory(ToPath(level), error);
    if (error) {
      return false;
    }
  }
  return FolderExists(folder);
}

Text TodayLogFile() {
  const platform::LocalDateTime today = Now();
  Text file = Folder();
  if (!file.empty() && !file.ends_with(Separator)) {
    file += Separator;
  }
  return file + u"log_" + DigitPattern(today.year, 4) + DigitPattern(today.month, 2) +
         DigitPattern(today.day, 2) + u".log";
}

std::ofstream OpenTodayLog() {
  EnsureLogFolder();
  const Text file = TodayLogFile();
  std::ofstream stream(ToPath(file), std::ios::binary | std::ios::app);
  if (!stream.is_open()) {
    RaiseFileError(PathFileAccessError, PathFileAccessDescription, file);
  }
  return stream;
}

namespace {

// Appends the line and returns the time it carries; raises a RuntimeError when today's file
// cannot be opened or written.
platform::LocalDateTime AppendLine(const Text& message) {
  const std::lock_guard<std::mutex> lock(FileMutex());
  // The file name is fixed before the time stamp is taken: a line written at midnight may
  // carry the new day's time in the old day's file.
  std::ofstream stream = OpenTodayLog();
  const platform::LocalDateTime at = Now();
  const std::string line = ToAnsi(TimeStamp(at) + u" " + message) + "\r\n";
  stream.write(line.data(), static_cast<std::streamsize>(line.size()));
  stream.close();
  if (stream.fail()) {
    RaiseFileError(DeviceIOError, DeviceIODescription, TodayLogFile());
  }
  return at;
}

// A line that could not reach today's file goes to standard error and to the window's box.
// Returns the time it carries.
platform::LocalDateTime ReportUnwrittenLine(const Text& message) noexcept {
  platform::LocalDateTime at;
  try {
    at = Now();
    const Text line = TimeStamp(at) + u" " + message;
    std::cerr << ToUtf8(line) << std::endl;
    const auto& handler = UnwrittenLineFunction();
    if (handler) {
      handler(line);
    }
  } catch (...) {
    // Standard error and the box are the last resort; if even they fail there is nowhere
    // left to report to, and the program must go on.
  }
  return at;
}

enum class LineKind { Progress, Error };

// Never raises: a failing log must not stop the work it reports on. An error line is told to
// the observer whether or not it reached the file, so the status line still names it.
void WriteLine(const Text& message, LineKind kind) noexcept {
  platform::LocalDateTime at;
  try {
    at = AppendLine(message);
  } catch (...) {
    at = ReportUnwrittenLine(message);
  }
  const auto& observer = ErrorLineObserver();
  if (kind == LineKind::Error && observer) {
    try {
      observer(ErrorLine{at, message});
    } catch (...) {
    }
  }
}

} // namespace

void SetUnwrittenLineHandler(std::function<void(const Text& line)> handler) {
  UnwrittenLineFunction() = std::move(handler);
}

void WriteLog(const Text& message) noexcept {
  WriteLine(message, IsErrorMessage(message) ? LineKind::Error : LineKind::Progress);
}

void WriteLogOrReport(const Text& message) noexcept {
  WriteLog(message);
}

bool IsErrorMessage(TextView message) {
  return message.starts_with(u"No fue posible") || message.starts_with(u"Error") ||
         message.starts_with(u"Este programa no es compatible");
}

void SetErrorLineObserver(std::function<void(const ErrorLine&)> observer) {
  ErrorLineObserver() = std::move(observer);
}

void LogDatabaseErrors(const std::vector<DatabaseError>& errors) {
  for (const DatabaseError& error : errors) {
    WriteLine(IntegerText(error.nativeError) + error.description + error.sqlState, LineKind::Error);
  }
}

Text ReadTodayLog() {
  return TodayLogReader().Read().text;
}

TodayLogReader::Update TodayLogReader::Read() {
  EnsureLogFolder();
  const Text file = TodayLogFile();
  if (!FileExists(file)) {
    // The first call of a new day begins the day's file, so the box shows that day only.
    std::ofstream stream = OpenTodayLog();
    stream.write("\r\n", 2);
    stream.close();
    if (stream.fail()) {
      RaiseFileError(DeviceIOError, DeviceIODescription, file);
    }
  }
  // Anything else of that name (a folder, say) opens on some systems and then reports a
  // size that is no size at all.
  std::error_code error;
  if (!std::filesystem::is_regular_file(ToPath(file), error)) {
    RaiseFileError(PathFileAccessError, PathFileAccessDescription, file);
  }
  std::ifstream stream(ToPath(file), std::ios::binary | std::ios::ate);
  if (!stream.is_open()) {
    RaiseFileError(PathFileAccessError, PathFileAccessDescription, file);
  }
  const std::streamoff size = stream.tellg();
  if (size < 0) {
    RaiseFileError(DeviceIOError, DeviceIODescription, file);
  }
  const bool startOver = file != file_ || static_cast<uint64_t>(size) < position_.offset;
  Position position = startOver ? Position() : position_;
  // Up to the size seen above: a line appended meanwhile is read by the next call.
  std::string bytes(static_cast<size_t>(static_cast<uint64_t>(size) - position.offset), '\0');
  stream.seekg(static_cast<std::streamoff>(position.offset));
  stream.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (stream.bad()) {
    RaiseFileError(DeviceIOError, DeviceIODescription, file);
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
