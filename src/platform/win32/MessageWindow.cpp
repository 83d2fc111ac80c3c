/*
 * Routes a window's messages to a C++ object. The constructor passes the target through
 * CreateWindowExW, Procedure stores it in the window's user data, and TargetOf finds it again for
 * later messages. What the target declines, or what comes while none is stored, gets the default
 * handling.
 */
#include "platform/win32/MessageWindow.h"

#include "platform/win32/Win32Error.h"

namespace platform::win32 {
namespace {

constexpr const wchar_t* ClassName = L"FenquilMessageWindow";

MessageTarget* TargetOf(HWND window) {
  return reinterpret_cast<MessageTarget*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

} // namespace

MessageWindow::MessageWindow(MessageTarget& target) {
  // Runs once for all windows, since registering the same class name twice fails.
  static const ATOM registered = [] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &MessageWindow::Procedure;
    windowClass.hInstance = ModuleInstance();
    windowClass.lpszClassName = ClassName;
    return Check(RegisterClassExW(&windowClass), u"RegisterClassExW");
  }();
  (void)registered;
  // Creation messages reach Procedure inside this call, before window_ holds the handle, so
  // Handle() is not yet usable from OnMessage.
  window_.Reset(Check(CreateWindowExW(0, ClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      ModuleInstance(), &target),
                      u"CreateWindowExW"));
}

MessageWindow::~MessageWindow() {
  // The target may be half destroyed already; nothing DestroyWindow sends may reach it.
  SetWindowLongPtrW(window_.Get(), GWLP_USERDATA, 0);
  window_.Reset();
}

LRESULT CALLBACK MessageWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The first message a window receives carries what CreateWindowExW was given.
  if (message == WM_NCCREATE) {
    const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
  }
  MessageTarget* target = TargetOf(window);
  // A target that claimed WM_NCCREATE would make this return 0, which cancels the window's
  // creation.
  if (target != nullptr && target->OnMessage(message, wParam, lParam)) {
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace platform::win32
