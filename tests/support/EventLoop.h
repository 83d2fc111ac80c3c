#pragma once

#include "db/Database.h"
#include "platform/EventPump.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

// The test standing in for the program's one event loop, on any platform's pump. Kept to a
// header so that every test program can use it without one more library to link.
namespace support {

// Processes the window's events, as the event loop does, until done() holds or limit has
// passed; says whether done() holds. Bounded, so that a fault shows as a failure, not a hang.
// done() is looked at after every event and at least every 50 ms, since another thread may
// make it hold without an event.
inline bool ProcessEventsUntil(platform::EventPump& pump, const std::function<bool()>& done,
                               std::chrono::milliseconds limit = std::chrono::seconds{60}) {
  using Clock = platform::EventPump::Clock;
  const auto deadline = Clock::now() + limit;
  while (!done() && Clock::now() < deadline) {
    pump.ProcessEventsUntil(std::min(deadline, Clock::now() + std::chrono::milliseconds{50}));
  }
  return done();
}

// Runs job on the database's worker, behind the jobs given before it, and processes events
// until its end has been handled; gives its result, or raises what it raised.
template <typename T>
T RunDatabaseJob(Database& database, platform::EventPump& pump,
                 std::function<T(BaseDatos::Connection&)> job) {
  auto result = std::make_shared<std::optional<T>>();
  auto ended = std::make_shared<bool>(false);
  auto error = std::make_shared<std::exception_ptr>();
  database.Start(
      [result, job](Database::JobContext& context) { *result = job(context.connection); },
      [ended, error](std::exception_ptr raised) {
        *error = raised;
        *ended = true;
      });
  if (!ProcessEventsUntil(
          pump, [&ended] { return *ended; }, std::chrono::minutes{5})) {
    throw std::runtime_error("the database job never ended");
  }
  if (*error) {
    std::rethrow_exception(*error);
  }
  return std::move(**result);
}

} // namespace support
