#pragma once

#include "db/Database.h"
#include "platform/EventPump.h"
#include "support/EventLoop.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace support {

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
