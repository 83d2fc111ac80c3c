#pragma once

#include "base/Text.h"
#include "platform/Host.h"

#include <cstdint>
#include <fstream>
#include <functional>
#include <vector>

// The activity log: one text file per day in the application folder, and the text of
// the activity box. The one reporting channel of the program.
namespace Log {

// One diagnostic record of a failed database call.
struct DatabaseError {
  int32_t nativeError = 0;
  Text description;
  Text sqlState;
};

// The folder that holds the logs: the application folder, set once at start-up (tests
// point it at a temporary folder).
void SetFolder(const Text& folder);
const Text& Folder();

// How the critical message box is shown; standard error until the window installs its own.
void SetMessageBox(std::function<void(const Text&)> show);

// Appends one line: the local date and time, a blank, the message, CR LF. Raises a
// RuntimeError when the file cannot be opened or written.
void WriteLog(const Text& message);

// Writes one line per record: native error, description and SQL state run together.
void LogDatabaseErrors(const std::vector<DatabaseError>& errors);

// Today's log lines in file order, for the activity box; creates today's file with one
// empty line when it does not exist yet.
Text ReadTodayLog();

// Creates every missing level of a folder path; true when the folder exists afterwards.
bool CreateDirectoryPath(const Text& folder);

// How a folder path is split into levels: Windows paths may begin with a drive ("C:\") or
// a network server ("\\server\share"), POSIX paths have neither.
enum class PathStyle { Windows, Posix };

// The prefixes of folder that CreateDirectoryPath checks and creates, in order.
std::vector<Text> DirectoryLevels(const Text& folder, PathStyle style);

// Today's log file: folder, separator, "log_" + yyyymmdd + ".log".
Text TodayLogFile();

// Makes sure the log folder exists (the message box when it cannot be created) and opens
// today's file for appending. Raises a RuntimeError when the file cannot be opened.
std::ofstream OpenTodayLog();

// WriteLog for catch-all handlers, which must not fail themselves: a line that cannot be
// written goes to standard error instead, and nothing is raised.
void WriteLogOrReport(const Text& message) noexcept;

// Where the date and time come from; the local clock unless a test installs its own.
void SetClock(std::function<platform::LocalDateTime()> now);

} // namespace Log
