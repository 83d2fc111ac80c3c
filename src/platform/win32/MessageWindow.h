#pragma once

#include "platform/win32/Win32Handles.h"

#include <windows.h>

namespace platform::win32 {

// Receives the messages of a MessageWindow.
class MessageTarget {
public:
  virtual ~MessageTarget() = default;
  virtual LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;
};

// A message-only window (never shown) through which the timer and the socket receive their
// messages in the thread's queue, the one the window's event pump processes. The target
// must outlive the window; the window is destroyed with this object.
class MessageWindow {
public:
  explicit MessageWindow(MessageTarget& target);

  HWND Handle() const { return window_.Get(); }

private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  UniqueWindow window_;
};

} // namespace platform::win32
