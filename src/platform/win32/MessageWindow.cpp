#include "platform/win32/MessageWindow.h"

#include "platform/win32/Win32Error.h"

namespace platform::win32 {
namespace {

constexpr const wchar_t* ClassName = L"FenquilMessageWindow";

void RegisterClassOnce() {
  static const ATOM registered = [] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = ModuleInstance();
    windowClass.lpszClassName = ClassName;
    return Check(RegisterClassExW(&windowClass), u"RegisterClassExW");
  }();
  (void)registered;
}

} // namespace

MessageWindow::MessageWindow(MessageTarget& target) {
  RegisterClassOnce();
  window_.Reset(Check(CreateWindowExW(0, ClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      ModuleInstance(), nullptr),
                      u"CreateWindowExW"));
  // The target is attached only now, so no message reaches it before it is complete.
  SetWindowLongPtrW(window_.Get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&target));
  SetWindowLongPtrW(window_.Get(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Procedure));
}

LRESULT CALLBACK MessageWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* target = reinterpret_cast<MessageTarget*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (target == nullptr || message == WM_NCDESTROY) {
    return DefWindowProcW(window, message, wParam, lParam);
  }
  return target->OnMessage(message, wParam, lParam);
}

} // namespace platform::win32
