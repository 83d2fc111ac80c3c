#pragma once

#include "base/Text.h"
#include "log/Logger.h"
#include "support/TempAppFolder.h"

#include <filesystem>
#include <vector>

// Makes a log in a temporary folder with a fixed clock the program's log, so that the lines
// the program writes can be compared whole.
class LogLines {
public:
  LogLines();
  ~LogLines();

  // The messages written since the start of the test, in order, each without the fixed date
  // and time that begins its line (a line without them is returned whole, to show up).
  std::vector<Text> Messages() const;
  // Today's log file, which may not exist yet.
  std::filesystem::path TodayFile() const;
  // Points another log, such as the one a shell owns, at these lines' folder and clock, so
  // that its lines are read here too.
  void Redirect(Log::Logger& log) const;

private:
  TempAppFolder folder_;
  Log::Logger log_;
  Log::ProgramLogScope programLog_;
};
