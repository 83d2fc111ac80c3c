#pragma once

#include "platform/win32/Win32Handles.h"

#include <windows.h>

namespace platform::win32 {

// Receives the messages of a MessageWindow.
class MessageTarget {
public:
  virtual ~MessageTarget() = default;
  // Returns whether the message was the target's; the window handles the others as any
  // window does. Messages of the window's own creation come here too, while the target
  // may still be under construction, so a target touches its members only for its own
  // messages.
  virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;
};

// A message-only window (never shown) through which the timer and the socket receive their
// messages in the thread's queue, the one the window's event pump processes. The target
// is attached when the window is created and detached before it is destroyed, so it never
// receives the window's last messages; it must outlive this object.
class MessageWindow {
public:
  explicit MessageWindow(MessageTarget& target);
  ~MessageWindow();
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;

  HWND Handle() const { return window_.Get(); }

private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  UniqueWindow window_;
};

} // namespace platform::win32
