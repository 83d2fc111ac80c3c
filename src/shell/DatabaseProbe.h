#pragma once

#include "base/Text.h"
#include "db/Database.h"
#include "platform/EventPump.h"
#include "settings/Settings.h"

#include <chrono>
#include <functional>

// Tries the point-of-sale database on a Database of its own (its own worker and connection,
// never the cycle's): opens it with the settings' server, database, user and password, runs
// the chosen back-end's pending count, and closes it again. The driver's messages go into
// the outcome, not into the log: they are about values being tried, not about the work of
// the service, whose status line they would otherwise take over. One try per object.
// Destroying it gives the try up at once, without waiting for the driver: the command
// running is cancelled and a login under way is left to end on its own thread.
class DatabaseProbe {
public:
  // The outcome in plain words, e.g. "Base de datos: conectada, 12 tickets pendientes"; runs
  // once, as an event of its own, after which the probe may be destroyed.
  using Done = std::function<void(const Text& line)>;

  // limit: how long the open and the count together may take before the database is said
  // not to answer.
  DatabaseProbe(platform::EventPump& pump, std::chrono::milliseconds limit);
  ~DatabaseProbe();
  DatabaseProbe(const DatabaseProbe&) = delete;
  DatabaseProbe& operator=(const DatabaseProbe&) = delete;

  void Start(const Settings& settings, Done done);

private:
  // Ends the try with its outcome, which is posted.
  void Finish(Text line);

  platform::EventPump& pump_;
  std::chrono::milliseconds limit_;
  Database database_;
  Done done_;
  platform::ScheduledTask timeLimit_;
  platform::ScheduledTask delivery_;
};
