#include "platform/win32/Win32EventPump.h"

#include <windows.h>

#include <algorithm>

namespace platform::win32 {

void DispatchPendingMessages(EventPump::Clock::time_point deadline) {
  MSG message{};
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
    if (EventPump::Clock::now() >= deadline) {
      return;
    }
  }
}

void Win32EventPump::ProcessEventsUntil(Clock::time_point deadline) {
  const auto remaining =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (remaining > 0) {
    // INFINITE is a value of its own; a limit never reaches it.
    const DWORD wait = static_cast<DWORD>(std::min<long long>(remaining, INFINITE - 1));
    // MWMO_INPUTAVAILABLE wakes also for messages that were already in the queue but seen
    // by an earlier peek, which a plain wait would sleep through.
    MsgWaitForMultipleObjectsEx(0, nullptr, wait, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
  DispatchPendingMessages(deadline);
}

} // namespace platform::win32
