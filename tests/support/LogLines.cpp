/*
 * Keeps a test's log in a temporary folder under a fixed clock and gives its lines back as
 * messages. Moment, FileName and TimeStamp state the same day, written day first in the stamp, and
 * have to change together.
 */
#include "support/LogLines.h"

#include "base/Ansi.h"
#include "log/Log.h"
#include "platform/Host.h"

namespace {

constexpr char TimeStamp[] = "11/01/2023 10:00:00 ";
constexpr char FileName[] = "log_20230111.log";
constexpr platform::LocalDateTime Moment{2023, 1, 11, 10, 0, 0};

} // namespace

LogLines::LogLines() : log_(folder_.Folder()), programLog_(log_) {
  Redirect(log_);
}

LogLines::~LogLines() = default;

void LogLines::Redirect(Log::Logger& log) const {
  log.SetFolder(folder_.Folder());
  log.SetClock([] { return Moment; });
}

std::filesystem::path LogLines::TodayFile() const {
  return folder_.Path() / FileName;
}

std::vector<Text> LogLines::Messages() const {
  std::vector<Text> messages;
  if (!folder_.Exists(FileName)) {
    return messages;
  }
  const std::string bytes = folder_.ReadBytes(FileName);
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) {
      end = bytes.size();
    }
    std::string line = bytes.substr(start, end - start);
    if (line.starts_with(TimeStamp)) {
      // sizeof counts the closing null, hence the -1: 20 characters go. A line without the stamp
      // is kept whole.
      line.erase(0, sizeof TimeStamp - 1);
    }
    messages.push_back(FromAnsi(line));
    start = end + 2;
  }
  return messages;
}
