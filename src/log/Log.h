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

// Where a line goes that could not be written to today's file (a full disk, the file locked
// by another program): the window installs a handler that shows it in the activity box. The
// line comes whole, date and time first, without its CR LF. Nothing is called while the
// handler is empty; standard error gets the line either way.
void SetUnwrittenLineHandler(std::function<void(const Text& line)> handler);

// Appends one line: the local date and time, a blank, the message, CR LF. Never raises: a
// line that cannot be written goes to standard error and to the unwritten-line handler, so
// that a failing log never stops the work it reports on, and the next line tries the file
// again. Lines from several threads never mix.
void WriteLog(const Text& message) noexcept;

// Writes one line per record: native error, description and SQL state run together. Each
// is an error line.
void LogDatabaseErrors(const std::vector<DatabaseError>& errors);

// A line written about a failure, as the window's status line names the latest one.
struct ErrorLine {
  platform::LocalDateTime at;
  Text message;
};

// Whether a message reports a failure rather than progress. The program words every failure
// it reports so that it begins with "No fue posible", "Error" or "Este programa no es
// compatible"; the driver's own errors are told by the way they are written instead.
bool IsErrorMessage(TextView message);

// Called after every error line has reached today's file, on the thread that wrote it (the
// window's: the database's worker thread leaves its errors for that thread to write). It
// must not write to the log itself. An empty function stops the calls.
void SetErrorLineObserver(std::function<void(const ErrorLine&)> observer);

// Today's log lines in file order, for the activity box; creates today's file with one
// empty line when it does not exist yet.
Text ReadTodayLog();

// Follows today's log for the activity box, so that a reload costs what was added since the
// last one rather than the whole day. The box's text is always what ReadTodayLog would give:
// the first read, a new day and a file that shrank start the text over; otherwise the
// lines appended since the last read extend it. Only this process appends to the log, one
// whole line per call, so a file that kept its name and did not shrink only grew at its end.
class TodayLogReader {
public:
  enum class Change { StartOver, Append };
  struct Update {
    Change change = Change::StartOver;
    // The whole text (StartOver), or the text that goes at the end of the previous one,
    // without a separator in front (Append; empty when nothing was added).
    Text text;
  };

  // Reads today's log from where the last read ended, creating the file as ReadTodayLog
  // does. Raises a RuntimeError when the file cannot be opened or read, and then keeps its
  // place, so that the next read gives the same text again.
  Update Read();

private:
  // Where the text stands after the bytes read so far.
  struct Position {
    uint64_t offset = 0;
    // The last byte read is a carriage return, so a line feed that follows belongs to it.
    bool afterCarriageReturn = false;
    // Some line has been read, so a new line needs a separator in front.
    bool anyLine = false;
    // The last line read has no end yet, so what follows continues it.
    bool openLine = false;

    // The text that the characters read next add to the text so far.
    Text Continue(TextView characters);
  };

  Text file_;
  Position position_;
};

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

// WriteLog under the name the catch-all handlers have always called; the same in every way.
void WriteLogOrReport(const Text& message) noexcept;

// Where the date and time come from; the local clock unless a test installs its own.
void SetClock(std::function<platform::LocalDateTime()> now);
// The date and time the next line would carry.
platform::LocalDateTime Now();

} // namespace Log
