#include "platform/win32/Win32Timer.h"

#include "platform/win32/Win32Error.h"

namespace platform::win32 {
namespace {

constexpr UINT_PTR TimerId = 1;

} // namespace

Win32Timer::Win32Timer() : window_(*this) {}

Win32Timer::~Win32Timer() {
  if (IsCounting()) {
    StopCounting();
  }
}

void Win32Timer::StartCounting(int32_t milliseconds) {
  // Setting the same timer again replaces it, so the count starts over.
  Check(SetTimer(window_.Handle(), TimerId, static_cast<UINT>(milliseconds), nullptr), u"SetTimer");
}

void Win32Timer::StopCounting() {
  KillTimer(window_.Handle(), TimerId);
}

bool Win32Timer::OnMessage(UINT message, WPARAM wParam, LPARAM /*lParam*/) {
  if (message != WM_TIMER || wParam != TimerId) {
    return false;
  }
  // A WM_TIMER already queued when the timer was stopped is not a tick any more; Tick
  // knows.
  Tick();
  return true;
}

} // namespace platform::win32
