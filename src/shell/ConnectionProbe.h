#pragma once

#include "base/Text.h"
#include "settings/Settings.h"

#include <functional>

// Tries the database and the invoicing service with a set of settings, without sending any
// ticket and without touching the connection and socket the cycle uses. Runs beside the
// window: Start returns at once, and every report comes later on the window's thread.
class ConnectionProbe {
public:
  // One outcome in plain words, e.g. "Base de datos: conectada, 12 tickets pendientes".
  using Report = std::function<void(const Text& line)>;

  virtual ~ConnectionProbe() = default;
  // Starts both tests; report gets each outcome, finished comes once when both are over or
  // after Cancel. A test already running is cancelled first.
  virtual void Start(const Settings& settings, Report report, std::function<void()> finished) = 0;
  // Gives up the tests under way within the program's limits; no report follows.
  virtual void Cancel() = 0;
};
