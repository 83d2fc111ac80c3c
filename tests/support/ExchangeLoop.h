#pragma once

#include "http/ConexionHttp.h"
#include "platform/EventPump.h"
#include "support/EventLoop.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

// The test standing in for the program's one event loop, on any platform's pump. Kept to a
// header so that every test program can use it without one more library to link.
namespace support {

// Starts one exchange and processes events until its completion has run; gives what the
// completion was handed. A completion that runs inside Exchange, or never comes, raises
// (which fails the test with that message).
inline ConexionHttp::HttpResult RunExchange(ConexionHttp::HttpClient& client,
                                            platform::EventPump& pump,
                                            ConexionHttp::ExchangeRequest request) {
  // Shared with the completion, which a client that never completes would still hold.
  auto result = std::make_shared<std::optional<ConexionHttp::HttpResult>>();
  client.Exchange(std::move(request),
                  [result](const ConexionHttp::HttpResult& done) { *result = done; });
  if (result->has_value()) {
    throw std::logic_error("the completion ran inside Exchange");
  }
  if (!ProcessEventsUntil(pump, [&result] { return result->has_value(); })) {
    throw std::runtime_error("the exchange never completed");
  }
  return **result;
}

// A task that posts itself again every period and counts the runs that found the client
// busy: the loop going on with the window's other work while an exchange waits.
class TasksWhileBusy {
public:
  TasksWhileBusy(platform::EventPump& pump, const ConexionHttp::HttpClient& client,
                 std::chrono::milliseconds period = std::chrono::milliseconds{50})
      : pump_(pump), client_(client), period_(period) {
    Schedule();
  }

  int Count() const { return count_; }

private:
  void Schedule() {
    next_ = pump_.PostAfter(period_, [this] {
      count_ += client_.Busy() ? 1 : 0;
      Schedule();
    });
  }

  platform::EventPump& pump_;
  const ConexionHttp::HttpClient& client_;
  std::chrono::milliseconds period_;
  int count_ = 0;
  platform::ScheduledTask next_;
};

} // namespace support
