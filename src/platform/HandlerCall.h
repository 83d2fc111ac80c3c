#pragma once

#include <functional>
#include <type_traits>

namespace platform {

// Calls an event's handler, if one is set, through a copy of it: a handler may replace
// itself (set a new handler from inside its own call), and that would otherwise destroy the
// function while it still runs.
template <typename... Args>
void CallHandler(const std::function<void(Args...)>& handler, std::type_identity_t<Args>... args) {
  const std::function<void(Args...)> running = handler;
  if (running) {
    running(args...);
  }
}

} // namespace platform
