/*
 * Runs queued and delayed tasks on the thread that owns the task window, and lets that thread wait
 * without spinning. Posting stores a task and sends the window a message; a delayed task is stored
 * under a timer id instead. Dispatching either message comes back through OnMessage, which takes
 * the task out and runs it.
 */
#include "platform/win32/Win32EventPump.h"

#include "platform/win32/Win32Error.h"

#include <windows.h>

#include <algorithm>
#include <utility>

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

namespace {

constexpr UINT TaskMessage = WM_APP;

} // namespace

Win32EventPump::Win32EventPump()
    : wake_(Check(CreateEventW(nullptr, FALSE, FALSE, nullptr), u"CreateEventW")),
      tasksWindow_(*this) {}

void Win32EventPump::Post(std::function<void()> task) {
  // Held across PostMessageW so that, on failure, pop_back removes this very task and not one
  // another thread added since.
  const std::lock_guard<std::mutex> lock(tasksMutex_);
  tasks_.push_back(std::move(task));
  if (!PostMessageW(tasksWindow_.Handle(), TaskMessage, 0, 0)) {
    tasks_.pop_back();
    ThrowLastError(u"PostMessageW");
  }
}

void Win32EventPump::PostDelayed(std::chrono::milliseconds delay, std::function<void()> task) {
  // USER_TIMER_MINIMUM and USER_TIMER_MAXIMUM bound what SetTimer takes anyway.
  const auto milliseconds =
      std::clamp<long long>(delay.count(), USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
  const UINT_PTR id = nextTimerId_++;
  if (SetTimer(tasksWindow_.Handle(), id, static_cast<UINT>(milliseconds), nullptr) == 0) {
    ThrowLastError(u"SetTimer");
  }
  delayed_.emplace(id, std::move(task));
}

bool Win32EventPump::OnMessage(UINT message, WPARAM wParam, LPARAM /*lParam*/) {
  if (message == WM_TIMER) {
    // Window timers repeat until killed, and each delayed task runs once.
    KillTimer(tasksWindow_.Handle(), wParam);
    const auto found = delayed_.find(wParam);
    if (found != delayed_.end()) {
      // Moved out and erased before the call, so the task may schedule others or pump messages
      // itself without touching a live entry.
      const std::function<void()> task = std::move(found->second);
      delayed_.erase(found);
      task();
    }
    return true;
  }
  if (message != TaskMessage) {
    return false;
  }
  std::function<void()> task;
  {
    // The lock ends before the task runs; a task that calls Post would otherwise deadlock on the
    // non-recursive mutex.
    const std::lock_guard<std::mutex> lock(tasksMutex_);
    if (tasks_.empty()) {
      return true;
    }
    task = std::move(tasks_.front());
    tasks_.pop_front();
  }
  task();
  return true;
}

void Win32EventPump::Wake() {
  SetEvent(wake_.Get());
}

void Win32EventPump::ProcessEventsUntil(Clock::time_point deadline) {
  // Rounded up: 0.4 ms left waits 1 ms, where truncation would give 0 and skip the wait.
  const auto remaining =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (remaining > 0) {
    // INFINITE is a value of its own; a limit never reaches it.
    const DWORD wait = static_cast<DWORD>(std::min<long long>(remaining, INFINITE - 1));
    // MWMO_INPUTAVAILABLE wakes also for messages that were already in the queue but seen
    // by an earlier peek, which a plain wait would sleep through.
    HANDLE wake = wake_.Get();
    MsgWaitForMultipleObjectsEx(1, &wake, wait, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
  DispatchPendingMessages(deadline);
}

} // namespace platform::win32
