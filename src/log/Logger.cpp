#include "log/Logger.h"

#include "base/Ansi.h"
#include "base/NumberText.h"
#include "base/RuntimeError.h"
#include "log/LogFileErrors.h"

#include <atomic>
#include <filesystem>
#include <iostream>
#include <system_error>
#include <utility>

namespace Log {
namespace {

constexpr const char16_t* FolderErrorMessage = u"Error en bitacora al crear el directorio ";
constexpr const char16_t* UnavailableFrom = u"Bitacora no disponible del ";
constexpr const char16_t* UnavailableTo = u" al ";

#ifdef _WIN32
constexpr char16_t Separator = u'\\';
#else
constexpr char16_t Separator = u'/';
#endif

std::atomic<Logger*> programLog{nullptr};

bool FileExists(const Text& file) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::path(file), error);
}

// dd/mm/yyyy and 24-hour time, the short date and time of the machines the log is read on.
Text TimeStamp(const platform::LocalDateTime& at) {
  return DigitPattern(at.day, 2) + u"/" + DigitPattern(at.month, 2) + u"/" +
         DigitPattern(at.year, 4) + u" " + DigitPattern(at.hour, 2) + u":" +
         DigitPattern(at.minute, 2) + u":" + DigitPattern(at.second, 2);
}

Text StampedLine(const platform::LocalDateTime& at, const Text& message) {
  return TimeStamp(at) + u" " + message;
}

std::string FileLine(const Text& line) {
  return ToAnsi(line) + "\r\n";
}

} // namespace

Logger::Logger(Text folder) : folder_(std::move(folder)) {}

void Logger::SetFolder(Text folder) {
  const std::lock_guard<std::mutex> lock(mutex_);
  folder_ = std::move(folder);
}

Text Logger::Folder() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return folder_;
}

void Logger::SetClock(Clock now) {
  const std::lock_guard<std::mutex> lock(mutex_);
  clock_ = std::move(now);
}

platform::LocalDateTime Logger::Now() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return NowLocked();
}

platform::LocalDateTime Logger::NowLocked() const {
  return clock_ ? clock_() : platform::LocalNow();
}

Text Logger::TodayLogFile() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return TodayLogFileLocked();
}

Text Logger::TodayLogFileLocked() const {
  const platform::LocalDateTime today = NowLocked();
  Text file = folder_;
  if (!file.empty() && !file.ends_with(Separator)) {
    file += Separator;
  }
  return file + u"log_" + DigitPattern(today.year, 4) + DigitPattern(today.month, 2) +
         DigitPattern(today.day, 2) + u".log";
}

size_t Logger::KeptLineCount() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return keptLines_.size();
}

HookList<const ErrorLine&>::Registration
Logger::ObserveErrorLines(std::function<void(const ErrorLine&)> observer) {
  return errorLineHooks_.Add(std::move(observer));
}

HookList<const Text&>::Registration
Logger::HandleUnwrittenLines(std::function<void(const Text& line)> handler) {
  return unwrittenLineHooks_.Add(std::move(handler));
}

HookList<const Text&>::Registration
Logger::ShowMessagesWith(std::function<void(const Text& message)> show) {
  return messageHooks_.Add(std::move(show));
}

// A folder that cannot be created is told to the operator, the only message box of the
// program, once the lock is released; the caller goes on regardless.
void Logger::EnsureFolderLocked(Aftermath& aftermath) {
  if (folder_.empty() || FolderExists(folder_)) {
    return;
  }
  if (!CreateDirectoryPath(folder_)) {
    aftermath.messages.push_back(FolderErrorMessage + folder_);
  }
}

std::ofstream Logger::OpenTodayLogLocked(Aftermath& aftermath) {
  EnsureFolderLocked(aftermath);
  const Text file = TodayLogFileLocked();
  std::ofstream stream(std::filesystem::path(file), std::ios::binary | std::ios::app);
  if (!stream.is_open()) {
    RaisePathFileAccessError(file);
  }
  return stream;
}

// Appends the kept lines, the line that closes their gap and the new line in one write, and
// returns the time the new line carries; raises a RuntimeError when today's file cannot be
// opened or written, and then keeps every line for the next try.
platform::LocalDateTime Logger::AppendLocked(const Text& message, Aftermath& aftermath) {
  // The file name is fixed before the time stamp is taken: a line written at midnight may
  // carry the new day's time in the old day's file.
  std::ofstream stream = OpenTodayLogLocked(aftermath);
  const platform::LocalDateTime at = NowLocked();
  std::string bytes;
  for (const std::string& kept : keptLines_) {
    bytes += kept;
  }
  if (unavailableSince_) {
    bytes += FileLine(StampedLine(at, UnavailableFrom + TimeStamp(*unavailableSince_) +
                                          UnavailableTo + TimeStamp(at)));
  }
  bytes += FileLine(StampedLine(at, message));
  stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  stream.close();
  if (stream.fail()) {
    RaiseDeviceIOError(TodayLogFileLocked());
  }
  keptLines_.clear();
  unavailableSince_.reset();
  return at;
}

void Logger::Finish(const Aftermath& aftermath) noexcept {
  try {
    for (const Text& message : aftermath.messages) {
      if (messageHooks_.Empty()) {
        std::cerr << ToUtf8(message) << std::endl;
      }
      messageHooks_.Call(message);
    }
    if (aftermath.unwrittenLine) {
      std::cerr << ToUtf8(*aftermath.unwrittenLine) << std::endl;
      unwrittenLineHooks_.Call(*aftermath.unwrittenLine);
    }
  } catch (...) {
    // Standard error and the hooks are the last resort; if even they fail there is nowhere
    // left to report to, and the program must go on.
  }
}

void Logger::WriteLine(const Text& message, bool isError) noexcept {
  platform::LocalDateTime at;
  Aftermath aftermath;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    try {
      at = AppendLocked(message, aftermath);
    } catch (...) {
      try {
        at = NowLocked();
        const Text line = StampedLine(at, message);
        keptLines_.push_back(FileLine(line));
        if (!unavailableSince_) {
          unavailableSince_ = at;
        }
        aftermath.unwrittenLine = line;
      } catch (...) {
      }
    }
  }
  // Nothing below runs under the lock: a hook may write to the log, and a message box opened
  // from one runs an event loop in which anything may write to it.
  Finish(aftermath);
  if (isError) {
    errorLineHooks_.Call(ErrorLine{at, message});
  }
}

void Logger::Write(const Text& message) noexcept {
  WriteLine(message, IsErrorMessage(message));
}

void Logger::WriteDatabaseErrors(const std::vector<DatabaseError>& errors) noexcept {
  for (const DatabaseError& error : errors) {
    try {
      WriteLine(IntegerText(error.nativeError) + error.description + error.sqlState, true);
    } catch (...) {
    }
  }
}

Text Logger::PrepareTodayFile() {
  Aftermath aftermath;
  Text file;
  std::exception_ptr failure;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    try {
      EnsureFolderLocked(aftermath);
      file = TodayLogFileLocked();
      if (!FileExists(file)) {
        // The first read of a new day begins the day's file, so the box shows that day only.
        std::ofstream stream = OpenTodayLogLocked(aftermath);
        stream.write("\r\n", 2);
        stream.close();
        if (stream.fail()) {
          RaiseDeviceIOError(file);
        }
      }
    } catch (...) {
      failure = std::current_exception();
    }
  }
  Finish(aftermath);
  if (failure) {
    std::rethrow_exception(failure);
  }
  return file;
}

ProgramLogScope::ProgramLogScope(Logger& log) : previous_(programLog.exchange(&log)) {}

ProgramLogScope::~ProgramLogScope() {
  programLog.store(previous_);
}

Logger* ProgramLog() {
  return programLog.load();
}

} // namespace Log
