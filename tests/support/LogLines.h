#pragma once

#include "base/Text.h"
#include "support/TempAppFolder.h"

#include <filesystem>
#include <vector>

// Sends the activity log of a test to a temporary folder with a fixed clock, so that the
// lines the program writes can be compared whole.
class LogLines {
public:
  LogLines();
  ~LogLines();

  // The messages written since the start of the test, in order, each without the fixed date
  // and time that begins its line (a line without them is returned whole, to show up).
  std::vector<Text> Messages() const;
  // Today's log file, which may not exist yet.
  std::filesystem::path TodayFile() const;

private:
  TempAppFolder folder_;
};
