#include "platform/win32/Win32Timer.h"

#include "platform/win32/Win32Error.h"

namespace platform::win32 {
namespace {

constexpr UINT_PTR TimerId = 1;

} // namespace

Win32Timer::Win32Timer() : window_(*this) {}

Win32Timer::~Win32Timer() {
  onTick_ = nullptr;
  if (counting_) {
    KillTimer(window_.Handle(), TimerId);
  }
}

void Win32Timer::SetInterval(int32_t milliseconds) {
  interval_ = milliseconds;
  // A new interval restarts the count from now, as the window's own timer does.
  Apply();
}

void Win32Timer::SetEnabled(bool enabled) {
  if (enabled == enabled_) {
    return;
  }
  enabled_ = enabled;
  Apply();
}

void Win32Timer::SetTickHandler(std::function<void()> onTick) {
  onTick_ = std::move(onTick);
}

void Win32Timer::Apply() {
  if (enabled_ && interval_ > 0) {
    // Setting the same timer again replaces it, so the count starts over.
    Check(SetTimer(window_.Handle(), TimerId, static_cast<UINT>(interval_), nullptr), u"SetTimer");
    counting_ = true;
    return;
  }
  if (counting_) {
    KillTimer(window_.Handle(), TimerId);
    counting_ = false;
  }
}

LRESULT Win32Timer::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMER && wParam == TimerId) {
    OnTimer();
    return 0;
  }
  return DefWindowProcW(window_.Handle(), message, wParam, lParam);
}

void Win32Timer::OnTimer() {
  // A WM_TIMER already queued when the timer was stopped is not a tick any more.
  if (!counting_) {
    return;
  }
  // A copy, so a handler that replaces itself does not destroy the function it runs in.
  const auto onTick = onTick_;
  if (onTick) {
    onTick();
  }
}

} // namespace platform::win32
