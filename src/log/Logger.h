#pragma once

#include "base/Text.h"
#include "log/HookList.h"
#include "log/Log.h"
#include "platform/Host.h"

#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Log {

// The day's log of one application folder: one text file per day, "log_yyyymmdd.log", lines
// in the ANSI code page ending in CR LF. The shell owns the program's one Logger; tests build
// their own.
//
// Whatever fails, a write never raises and never waits for the operator: a folder that
// cannot be created is handed to the message hooks after the line's work is done and the
// log's lock released (the window posts the box, so it opens at the top of the event loop),
// and a line the file does not take is kept and written, in order, before the next line that
// reaches the file, followed by one line that says from when to when the log was unavailable.
class Logger {
public:
  using Clock = std::function<platform::LocalDateTime()>;
  using Registration = HookList<>::Registration;

  // The log of folder (the application folder), stamped by the local clock.
  explicit Logger(Text folder);
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  // Appends one line, as WriteLog describes. Lines from several threads never mix. A line
  // that cannot be written goes to standard error and to the unwritten-line hooks, whole,
  // date and time first, without its CR LF. An error line (IsErrorMessage) goes to the
  // error-line hooks whether or not it reached the file, after it did when it could.
  void Write(const Text& message) noexcept;
  // One error line per record: native error, description and SQL state run together.
  void WriteDatabaseErrors(const std::vector<DatabaseError>& errors) noexcept;

  // Hooks, each called on the thread that wrote the line, outside the log's lock.
  [[nodiscard]] HookList<const ErrorLine&>::Registration
  ObserveErrorLines(std::function<void(const ErrorLine&)> observer);
  [[nodiscard]] HookList<const Text&>::Registration
  HandleUnwrittenLines(std::function<void(const Text& line)> handler);
  // Where the "cannot create the log folder" message goes. Without a hook, standard error.
  [[nodiscard]] HookList<const Text&>::Registration
  ShowMessagesWith(std::function<void(const Text& message)> show);

  // The folder and the clock; tests point them elsewhere.
  void SetFolder(Text folder);
  Text Folder() const;
  void SetClock(Clock now);
  // The date and time the next line would carry.
  platform::LocalDateTime Now() const;

  // Today's file: folder, separator, "log_" + yyyymmdd + ".log".
  Text TodayLogFile() const;
  // The lines kept because the file did not take them, not yet written.
  size_t KeptLineCount() const;

  // For TodayLogReader: makes the folder (a failure goes to the message hooks) and creates
  // today's file holding one empty line when it does not exist; the file's name. Raises a
  // RuntimeError when the file cannot be created.
  Text PrepareTodayFile();

private:
  // What a write leaves to do once the lock is released.
  struct Aftermath {
    std::vector<Text> messages;
    std::optional<Text> unwrittenLine;
  };

  platform::LocalDateTime NowLocked() const;
  Text TodayLogFileLocked() const;
  void EnsureFolderLocked(Aftermath& aftermath);
  std::ofstream OpenTodayLogLocked(Aftermath& aftermath);
  platform::LocalDateTime AppendLocked(const Text& message, Aftermath& aftermath);
  void Finish(const Aftermath& aftermath) noexcept;
  void WriteLine(const Text& message, bool isError) noexcept;

  mutable std::mutex mutex_;
  Text folder_;
  Clock clock_;
  // Lines, stamped and encoded with their CR LF, that the file did not take yet, and when
  // the first of them was refused.
  std::vector<std::string> keptLines_;
  std::optional<platform::LocalDateTime> unavailableSince_;

  HookList<const ErrorLine&> errorLineHooks_;
  HookList<const Text&> unwrittenLineHooks_;
  HookList<const Text&> messageHooks_;
};

// Makes log the program's log, the one WriteLog and the other fronts write to, for as long
// as the scope lives; the previous program's log comes back after it.
class [[nodiscard]] ProgramLogScope {
public:
  explicit ProgramLogScope(Logger& log);
  ~ProgramLogScope();
  ProgramLogScope(const ProgramLogScope&) = delete;
  ProgramLogScope& operator=(const ProgramLogScope&) = delete;

private:
  Logger* previous_;
};

// The program's log, or nullptr when no scope made one.
Logger* ProgramLog();

} // namespace Log
