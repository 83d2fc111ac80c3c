#include "platform/win32/Win32MainWindow.h"

#include "platform/HandlerCall.h"
#include "platform/Host.h"
#include "platform/win32/Resources.h"
#include "platform/win32/Win32Error.h"

#include <commctrl.h>

#include <filesystem>
#include <utility>

#ifdef _MSC_VER
#pragma comment(lib, "user32.lib")
#pragma comment(lib, "gdi32.lib")
#endif

namespace platform::win32 {
namespace {

constexpr const wchar_t* ClassName = L"FenquilMainWindow";
constexpr const wchar_t* Caption = L"Tarvel - Fenquil";
constexpr DWORD WindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// The layout in pixels at 96 dpi. The status line is one row of text right under the box
// and as wide as it; the window grew by its height, everything above it kept its place.
constexpr int StatusLineHeight = 17;
constexpr int ClientWidth = 464;
constexpr int ClientHeight = 272 + StatusLineHeight;
constexpr RECT ButtonGeometry{8, 8, 8 + 105, 8 + 33};
constexpr RECT ActivityGeometry{8, 48, 8 + 449, 48 + 217};
constexpr RECT StatusLineGeometry{ActivityGeometry.left, ActivityGeometry.bottom + 2,
                                  ActivityGeometry.right,
                                  ActivityGeometry.bottom + 2 + StatusLineHeight};
constexpr COLORREF AlarmColour = RGB(255, 0, 0);

constexpr WORD ButtonId = 1001;
constexpr WORD ActivityId = 1002;
constexpr WORD StatusLineId = 1003;

// The built-in picture that stands for a picture file of the same name.
int BuiltInPictureFor(const Text& file) {
  const Text name = ToLowerText(std::filesystem::path(file).filename().u16string());
  if (name == u"start.jpg") {
    return IDR_START_JPG;
  }
  if (name == u"start_down.jpg") {
    return IDR_START_DOWN_JPG;
  }
  if (name == u"stop.jpg") {
    return IDR_STOP_JPG;
  }
  if (name == u"stop_down.jpg") {
    return IDR_STOP_DOWN_JPG;
  }
  return 0;
}

// The dpi of the monitor a window is on, where the system can tell (Windows 10 1607 and
// later); looked up at run time so the program still starts on older systems.
int MonitorDpi(HWND window) {
  using GetDpiForWindowCall = UINT(WINAPI*)(HWND);
  static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowCall>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (getDpiForWindow == nullptr) {
    return 0;
  }
  return static_cast<int>(getDpiForWindow(window));
}

} // namespace

Text ApplicationTitle() {
  return std::filesystem::path(ExecutablePath()).stem().u16string();
}

Win32MainWindow::Win32MainWindow() {
  {
    const HDC screen = GetDC(nullptr);
    systemDpi_ = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    if (systemDpi_ <= 0) {
      systemDpi_ = USER_DEFAULT_SCREEN_DPI;
    }
    dpi_ = systemDpi_;
  }
  const HINSTANCE module = ModuleInstance();
  icon_.Reset(
      static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(IDI_FENQUIL), IMAGE_ICON,
                                    GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0)));
  smallIcon_.Reset(static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(IDI_FENQUIL), IMAGE_ICON,
                                                 GetSystemMetrics(SM_CXSMICON),
                                                 GetSystemMetrics(SM_CYSMICON), 0)));

  static const ATOM registered = [] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &Win32MainWindow::Procedure;
    windowClass.hInstance = ModuleInstance();
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = ClassName;
    return Check(RegisterClassExW(&windowClass), u"RegisterClassExW");
  }();
  (void)registered;

  CreateMenuBar();

  RECT frame{0, 0, Scaled(ClientWidth), Scaled(ClientHeight)};
  AdjustWindowRectEx(&frame, WindowStyle, TRUE, 0);
  const HWND created = CreateWindowExW(0, ClassName, Caption, WindowStyle, CW_USEDEFAULT,
                                       CW_USEDEFAULT, frame.right - frame.left,
                                       frame.bottom - frame.top, nullptr, menu_, module, this);
  if (created == nullptr) {
    const DWORD error = GetLastError();
    DestroyMenu(menu_);
    ThrowSystemError(u"CreateWindowExW", error);
  }
  window_.Reset(created);
  KeepClientSize();
  // The system's dpi is the one the session started with; the monitor the window opens on
  // may have another, which is known only now that the window exists.
  const int monitorDpi = MonitorDpi(created);
  if (monitorDpi > 0 && monitorDpi != dpi_) {
    dpi_ = monitorDpi;
    RECT frameNow{};
    GetWindowRect(created, &frameNow);
    RECT scaled{0, 0, Scaled(ClientWidth), Scaled(ClientHeight)};
    AdjustWindowRectEx(&scaled, WindowStyle, TRUE, 0);
    SetWindowPos(created, nullptr, 0, 0, scaled.right - scaled.left, scaled.bottom - scaled.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    KeepClientSize();
  }
  if (icon_) {
    SendMessageW(created, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_.Get()));
  }
  if (smallIcon_) {
    SendMessageW(created, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_.Get()));
  }
  CreateControls();
}

Win32MainWindow::~Win32MainWindow() {
  settingsWindow_.reset();
  onClick_ = nullptr;
  onClosed_ = nullptr;
  menuHandlers_ = {};
  window_.Reset();
}

int Win32MainWindow::Scaled(int pixels) const {
  return MulDiv(pixels, dpi_, USER_DEFAULT_SCREEN_DPI);
}

RECT Win32MainWindow::Scaled(const RECT& at96Dpi) const {
  const int left = Scaled(at96Dpi.left);
  const int top = Scaled(at96Dpi.top);
  return RECT{left, top, left + Scaled(at96Dpi.right - at96Dpi.left),
              top + Scaled(at96Dpi.bottom - at96Dpi.top)};
}

void Win32MainWindow::KeepClientSize() {
  // A menu bar that wraps takes room from the client area; the client area is what is fixed.
  const HWND window = window_.Get();
  RECT client{};
  GetClientRect(window, &client);
  if (client.bottom == Scaled(ClientHeight) && client.right == Scaled(ClientWidth)) {
    return;
  }
  RECT frame{};
  GetWindowRect(window, &frame);
  SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left + Scaled(ClientWidth) - client.right,
               frame.bottom - frame.top + Scaled(ClientHeight) - client.bottom,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32MainWindow::CreateMessageFont() {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    font_.Reset();
    return;
  }
  // The system gives its metrics at the dpi the session started with; the window may be on
  // a monitor of another.
  metrics.lfMessageFont.lfHeight = MulDiv(metrics.lfMessageFont.lfHeight, dpi_, systemDpi_);
  font_.Reset(CreateFontIndirectW(&metrics.lfMessageFont));
}

void Win32MainWindow::CreateMenuBar() {
  menu_ = Check(CreateMenu(), u"CreateMenu");
  const HMENU items = CreatePopupMenu();
  if (items == nullptr) {
    const DWORD error = GetLastError();
    DestroyMenu(menu_);
    ThrowSystemError(u"CreatePopupMenu", error);
  }
  AppendMenuW(items, MF_STRING, SyncNowId, L"Sincronizar ahora");
  AppendMenuW(items, MF_STRING, OpenFolderId, L"Abrir carpeta");
  AppendMenuW(items, MF_STRING, SettingsId, L"Configuraci\u00F3n\u2026");
  AppendMenuW(items, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(items, MF_STRING | MF_UNCHECKED, StartWithSessionId, L"Iniciar con Windows");
  // From here the bar owns the items and destroys them with itself.
  AppendMenuW(menu_, MF_POPUP, reinterpret_cast<UINT_PTR>(items), L"Menu");
}

void Win32MainWindow::CreateControls() {
  const HINSTANCE module = ModuleInstance();
  CreateMessageFont();
  const HFONT font = static_cast<HFONT>(font_.Get());

  const RECT button = Scaled(ButtonGeometry);
  cmdService_ =
      Check(CreateWindowExW(
                0, L"BUTTON", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, button.left,
                button.top, button.right - button.left, button.bottom - button.top, window_.Get(),
                reinterpret_cast<HMENU>(static_cast<UINT_PTR>(ButtonId)), module, nullptr),
            u"CreateWindowExW");
  activity_.Create(window_.Get(), ActivityId, Scaled(ActivityGeometry), font);
  Check(activity_.Handle(), u"CreateWindowExW");
  const RECT status = Scaled(StatusLineGeometry);
  statusLine_ = Check(CreateWindowExW(0, L"STATIC", L"",
                                      WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_NOPREFIX |
                                          SS_ENDELLIPSIS | SS_NOTIFY,
                                      status.left, status.top, status.right - status.left,
                                      status.bottom - status.top, window_.Get(),
                                      reinterpret_cast<HMENU>(static_cast<UINT_PTR>(StatusLineId)),
                                      module, nullptr),
                      u"CreateWindowExW");
  if (font_) {
    SendMessageW(statusLine_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  CreateStatusLineTip();

  if (auto stop = ReadPictureResource(IDR_STOP_JPG)) {
    picture_ = std::move(*stop);
  }
  if (auto stopDown = ReadPictureResource(IDR_STOP_DOWN_JPG)) {
    pressedPicture_ = std::move(*stopDown);
  }
}

LRESULT CALLBACK Win32MainWindow::Procedure(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
  }
  auto* self = reinterpret_cast<Win32MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) {
    return DefWindowProcW(window, message, wParam, lParam);
  }
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    self->window_.Release();
    self->cmdService_ = nullptr;
    self->statusLine_ = nullptr;
    self->activity_.Detach();
    self->menu_ = nullptr;
    return DefWindowProcW(window, message, wParam, lParam);
  }
  return self->OnMessage(window, message, wParam, lParam);
}

LRESULT Win32MainWindow::OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
  case WM_COMMAND:
    OnCommand(LOWORD(wParam), HIWORD(wParam));
    return 0;
  case WM_DRAWITEM:
    if (wParam == ButtonId) {
      OnDrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return TRUE;
    }
    if (wParam == ActivityId) {
      activity_.Draw(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return TRUE;
    }
    break;
  case WM_VKEYTOITEM:
    if (reinterpret_cast<HWND>(lParam) == activity_.Handle()) {
      return activity_.OnKey(LOWORD(wParam));
    }
    break;
  case WM_CTLCOLORSTATIC:
    if (reinterpret_cast<HWND>(lParam) == statusLine_) {
      return OnStatusLineColour(reinterpret_cast<HDC>(wParam));
    }
    break;
  case WM_DPICHANGED:
    OnDpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
    return 0;
  case WM_CLOSE:
    if (onClosed_) {
      OnClose();
      return 0;
    }
    break;
  case WM_QUERYENDSESSION:
    if (onSessionEnding_) {
      return OnQueryEndSession() ? TRUE : FALSE;
    }
    break;
  default:
    break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void Win32MainWindow::OnCommand(WORD id, WORD code) {
  // Menu items come with code 0, the button's click with BN_CLICKED (also 0): the ids
  // tell them apart.
  if (id == SyncNowId || id == OpenFolderId || id == StartWithSessionId || id == SettingsId) {
    OnMenuItem(id);
    return;
  }
  // A second click within the double-click time comes as BN_DOUBLECLICKED instead of a
  // click; the operator meant two clicks, so it counts as one more.
  if (id != ButtonId || (code != BN_CLICKED && code != BN_DOUBLECLICKED)) {
    return;
  }
  CallHandler(onClick_);
}

void Win32MainWindow::OnDrawItem(const DRAWITEMSTRUCT& item) {
  const bool pressed = (item.itemState & ODS_SELECTED) != 0;
  RECT face = item.rcItem;
  DrawFrameControl(item.hDC, &face, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0u));
  const Picture& shown = pressed ? pressedPicture_ : picture_;
  if (!shown.IsNull()) {
    DrawCentred(item.hDC, item.rcItem, shown);
  }
  if ((item.itemState & ODS_FOCUS) != 0) {
    RECT focus = item.rcItem;
    InflateRect(&focus, -3, -3);
    DrawFocusRect(item.hDC, &focus);
  }
}

// A picture's pixels are taken as pixels at 96 dpi, like the layout's, so it covers the same
// part of the button at any dpi. Centred: a picture larger than the button is cropped by the
// button's own clipping, a smaller one sits on the button's face.
void Win32MainWindow::DrawCentred(HDC dc, const RECT& face, const Picture& picture) const {
  UniqueMemoryDc memory(CreateCompatibleDC(dc));
  if (!memory) {
    return;
  }
  SelectedObject selected(memory.Get(), picture.bitmap.Get());
  const int width = Scaled(picture.width);
  const int height = Scaled(picture.height);
  const int left = face.left + (face.right - face.left - width) / 2;
  const int top = face.top + (face.bottom - face.top - height) / 2;
  if (width == picture.width && height == picture.height) {
    BitBlt(dc, left, top, width, height, memory.Get(), 0, 0, SRCCOPY);
    return;
  }
  // Halftone averages the source pixels that fall on each device pixel, which keeps the
  // picture's lettering readable where a plain stretch would drop or double rows.
  const int previousMode = SetStretchBltMode(dc, HALFTONE);
  POINT previousOrigin{};
  SetBrushOrgEx(dc, 0, 0, &previousOrigin);
  StretchBlt(dc, left, top, width, height, memory.Get(), 0, 0, picture.width, picture.height,
             SRCCOPY);
  SetBrushOrgEx(dc, previousOrigin.x, previousOrigin.y, nullptr);
  SetStretchBltMode(dc, previousMode);
}

// Moved to a monitor of another dpi (or that monitor's scale changed): everything is laid out
// again at the new dpi, so the window keeps its size in the operator's eyes and stays sharp.
void Win32MainWindow::OnDpiChanged(int dpi, const RECT& suggested) {
  dpi_ = dpi > 0 ? dpi : USER_DEFAULT_SCREEN_DPI;
  // The controls still use the old font until they are given the new one.
  const UniqueGdiObject previousFont = std::move(font_);
  CreateMessageFont();
  const HFONT font = static_cast<HFONT>(font_.Get());
  SetWindowPos(window_.Get(), nullptr, suggested.left, suggested.top,
               suggested.right - suggested.left, suggested.bottom - suggested.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
  KeepClientSize();
  for (const auto& [control, geometry] :
       {std::pair{cmdService_, ButtonGeometry}, std::pair{statusLine_, StatusLineGeometry}}) {
    const RECT bounds = Scaled(geometry);
    SetWindowPos(control, nullptr, bounds.left, bounds.top, bounds.right - bounds.left,
                 bounds.bottom - bounds.top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  SendMessageW(statusLine_, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  activity_.Relayout(Scaled(ActivityGeometry), font);
  InvalidateRect(cmdService_, nullptr, TRUE);
}

void Win32MainWindow::OnMenuItem(WORD id) {
  if (id == SyncNowId) {
    CallHandler(menuHandlers_.syncNow);
    return;
  }
  if (id == OpenFolderId) {
    CallHandler(menuHandlers_.openFolder);
    return;
  }
  if (id == SettingsId) {
    CallHandler(menuHandlers_.settings);
    return;
  }
  // The check item moves its mark at once, as a check item does; the handler may put it
  // back when the registration fails.
  const bool checked = (GetMenuState(menu_, StartWithSessionId, MF_BYCOMMAND) & MF_CHECKED) != 0;
  SetStartWithSessionChecked(!checked);
  CallHandler(menuHandlers_.startWithSession, !checked);
}

LRESULT Win32MainWindow::OnStatusLineColour(HDC dc) const {
  SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  SetTextColor(dc, statusLook_ == StatusLook::Alarm ? AlarmColour : GetSysColor(COLOR_WINDOWTEXT));
  return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
}

void Win32MainWindow::OnClose() {
  CallHandler(onClosed_);
}

bool Win32MainWindow::OnQueryEndSession() {
  const std::function<bool()> mayEndNow = onSessionEnding_;
  if (mayEndNow()) {
    return true;
  }
  // Windows shows this beside the program while it holds the session's end; the program
  // ends by itself once the marks are done, and the session then goes on.
  ShutdownBlockReasonCreate(window_.Get(), L"Marcando los tickets que el servicio aceptó");
  return false;
}

void Win32MainWindow::SetActivityText(const Text& text) {
  activity_.SetText(text);
}

void Win32MainWindow::AppendActivityText(const Text& text) {
  activity_.Append(text);
}

Text Win32MainWindow::ActivityText() const {
  return activity_.GetText();
}

bool Win32MainWindow::LoadPicture(const Text& file, PictureRole role) {
  Picture& target = role == PictureRole::Normal ? picture_ : pressedPicture_;
  std::optional<Picture> picture = ReadPictureFile(file);
  const bool fromFile = picture.has_value();
  if (!fromFile) {
    if (const int builtIn = BuiltInPictureFor(file)) {
      picture = ReadPictureResource(builtIn);
    }
  }
  if (picture) {
    target = std::move(*picture);
    InvalidateRect(cmdService_, nullptr, TRUE);
  }
  return fromFile;
}

bool Win32MainWindow::LoadButtonPicture(const Text& file) {
  return LoadPicture(file, PictureRole::Normal);
}

bool Win32MainWindow::LoadButtonPressedPicture(const Text& file) {
  return LoadPicture(file, PictureRole::Pressed);
}

void Win32MainWindow::SetClickHandler(std::function<void()> onClick) {
  onClick_ = std::move(onClick);
}

void Win32MainWindow::ShowCriticalMessage(const Text& message) {
  const Text title = ApplicationTitle();
  MessageBoxW(window_.Get(), Wide(message), Wide(title), MB_OK | MB_ICONERROR);
}

void Win32MainWindow::Show() {
  ShowWindow(window_.Get(), SW_SHOWNORMAL);
  UpdateWindow(window_.Get());
}

void Win32MainWindow::Hide() {
  ShowWindow(window_.Get(), SW_HIDE);
}

void Win32MainWindow::SetStatusLine(const Text& text, StatusLook look) {
  statusLook_ = look;
  statusLineText_ = text;
  SetWindowTextW(statusLine_, Wide(text));
  UpdateStatusLineTip();
  // The colour alone may have changed, which the text's change would not repaint.
  InvalidateRect(statusLine_, nullptr, TRUE);
}

void Win32MainWindow::CreateStatusLineTip() {
  statusTip_.Reset(CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                   WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
                                   CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window_.Get(),
                                   nullptr, ModuleInstance(), nullptr));
  if (!statusTip_) {
    // Without a tooltip the line still shows what fits; nothing else depends on it.
    return;
  }
  TOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = window_.Get();
  tool.uId = reinterpret_cast<UINT_PTR>(statusLine_);
  tool.lpszText = const_cast<wchar_t*>(L"");
  SendMessageW(statusTip_.Get(), TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  // Long lines are shown whole, broken over rows as wide as the window.
  SendMessageW(statusTip_.Get(), TTM_SETMAXTIPWIDTH, 0, Scaled(ClientWidth));
}

void Win32MainWindow::UpdateStatusLineTip() {
  if (!statusTip_) {
    return;
  }
  RECT bounds{};
  GetClientRect(statusLine_, &bounds);
  SIZE extent{};
  const HDC dc = GetDC(statusLine_);
  {
    SelectedObject selected(dc, font_ ? font_.Get() : GetStockObject(DEFAULT_GUI_FONT));
    GetTextExtentPoint32W(dc, Wide(statusLineText_), static_cast<int>(statusLineText_.size()),
                          &extent);
  }
  ReleaseDC(statusLine_, dc);
  const Text tip = extent.cx > bounds.right ? statusLineText_ : Text();
  TOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = window_.Get();
  tool.uId = reinterpret_cast<UINT_PTR>(statusLine_);
  tool.lpszText = const_cast<wchar_t*>(Wide(tip));
  SendMessageW(statusTip_.Get(), TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

void Win32MainWindow::OpenSettings(SettingsForm& form) {
  if (settingsWindow_ && settingsWindow_->IsOpen()) {
    SetForegroundWindow(settingsWindow_->Handle());
    return;
  }
  // A closed window is made again, so it opens with the values in force now.
  settingsWindow_.reset();
  settingsWindow_ = std::make_unique<Win32SettingsWindow>(form, window_.Get(), dpi_,
                                                          static_cast<HFONT>(font_.Get()));
}

void Win32MainWindow::SetMenuHandlers(MenuHandlers handlers) {
  menuHandlers_ = std::move(handlers);
}

void Win32MainWindow::SetStartWithSessionChecked(bool checked) {
  CheckMenuItem(menu_, StartWithSessionId, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
}

} // namespace platform::win32
