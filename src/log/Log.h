#pragma once

#include "base/Text.h"
#include "platform/Host.h"

#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <utility>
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

class Logger;

// Appends one line to the program's log (see ProgramLogScope): the local date and time, a
// blank, the message, CR LF. Never raises: a line that cannot be written is kept to be written
// later and reported as Logger::Write says, so that a failing log never stops the work it
// reports on. Without a program log the line goes to standard error.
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

// Today's log lines of the program's log in file order, for the activity box; creates
// today's file with one empty line when it does not exist yet. Raises a RuntimeError when
// the file cannot be read or there is no program log.
Text ReadTodayLog();

// Follows today's log for the activity box, so that a reload costs what was added since the
// last one rather than the whole day. The box's text is always what ReadTodayLog would give:
// the first read, a new day and a file that shrank start the text over; otherwise the
// lines appended since the last read extend it. Only this process appends to the log, one
// whole line per call, so a file that kept its name and did not shrink only grew at its end.
class TodayLogReader {
public:
  // Follows log, which must outlive the reader.
  explicit TodayLogReader(Logger& log) : log_(log) {}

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

  Logger& log_;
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

// A line kept by KeepLinesOnThisThread: a message, or one record of a failed database call.
struct KeptLine {
  Text message;
  std::optional<DatabaseError> databaseError;
};

// While it lives, the lines WriteLog and LogDatabaseErrors are given on the thread that made
// it are kept here instead of written. The database's worker thread keeps the lines of its
// jobs so that the window's thread writes them, in order: the log's hooks (the status line,
// the activity box, the message box) only ever run there.
class [[nodiscard]] KeepLinesOnThisThread {
public:
  KeepLinesOnThisThread();
  ~KeepLinesOnThisThread();
  KeepLinesOnThisThread(const KeepLinesOnThisThread&) = delete;
  KeepLinesOnThisThread& operator=(const KeepLinesOnThisThread&) = delete;

  void Keep(KeptLine line) { lines_.push_back(std::move(line)); }
  // The lines kept so far, in order; the scope goes on keeping the next ones.
  std::vector<KeptLine> Take() { return std::exchange(lines_, {}); }

private:
  std::vector<KeptLine> lines_;
};

// Writes kept lines, in order, as WriteLog and LogDatabaseErrors would have.
void WriteKeptLines(const std::vector<KeptLine>& lines) noexcept;

// WriteLog under the name the catch-all handlers have always called; the same in every way.
void WriteLogOrReport(const Text& message) noexcept;

} // namespace Log
