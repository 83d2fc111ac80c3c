#pragma once

#include "platform/MainWindow.h"
#include "platform/win32/Win32ActivityBox.h"
#include "platform/win32/Win32Handles.h"
#include "platform/win32/Win32Picture.h"
#include "platform/win32/Win32SettingsWindow.h"

#include <windows.h>

#include <memory>

namespace platform::win32 {

// The executable's name without its folder and extension: the title of the program's
// message boxes, the window's and those shown when there is no window.
Text ApplicationTitle();

// The program's one window, "Tarvel - Fenquil", on the Win32 API: a fixed client area of
// 464 x 289 pixels at 96 dpi (scaled with its monitor's dpi), the owner-drawn picture button
// cmdService at 8,8 (105 x 33), the activity box txtActividad at 8,48 (449 x 217), the
// status line right under it (8,267, 449 x 17), the "Menu" menu and the icon, all from the
// executable's resources. The button's pictures are scaled with the same dpi, a picture's
// pixel counting as a pixel at 96 dpi.
//
// The button starts with the built-in STOP pictures. A picture file that is missing or
// unreadable shows the built-in picture of the same file name (start.jpg, stop_down.jpg,
// ...) instead, since the executable alone is the whole program; Load... still returns false
// then, as the file was not used.
class Win32MainWindow : public MainWindow {
public:
  enum class PictureRole { Normal, Pressed };

  Win32MainWindow();
  ~Win32MainWindow() override;
  Win32MainWindow(const Win32MainWindow&) = delete;
  Win32MainWindow& operator=(const Win32MainWindow&) = delete;

  void SetActivityText(const Text& text) override;
  void AppendActivityText(const Text& text) override;
  Text ActivityText() const override;
  bool LoadButtonPicture(const Text& file) override;
  bool LoadButtonPressedPicture(const Text& file) override;
  void SetClickHandler(std::function<void()> onClick) override;
  void ShowCriticalMessage(const Text& message) override;
  void Show() override;
  void Hide() override;
  void SetStatusLine(const Text& text, StatusLook look) override;
  void SetMenuHandlers(MenuHandlers handlers) override;
  void SetStartWithSessionChecked(bool checked) override;
  void OpenSettings(SettingsForm& form) override;

  // Runs when the operator closes the window, instead of destroying it (main ends the
  // program there, at once or a little later); without one the window is destroyed, so a
  // test can close a window and go on.
  void SetClosedHandler(std::function<void()> onClosed) { onClosed_ = std::move(onClosed); }
  // Asked when the session is about to end (WM_QUERYENDSESSION): true lets it end now; false
  // holds it, with a reason Windows shows, until the program has ended on its own.
  void SetSessionEndingHandler(std::function<bool()> mayEndNow) {
    onSessionEnding_ = std::move(mayEndNow);
  }

  HWND Handle() const { return window_.Get(); }
  HWND cmdService() const { return cmdService_; }
  HWND txtActividad() const { return activity_.Handle(); }
  const Win32ActivityBox& activityBox() const { return activity_; }
  HWND statusLine() const { return statusLine_; }
  StatusLook statusLook() const { return statusLook_; }
  // The "Menu" menu's items, in order, by their command ids.
  static constexpr WORD SyncNowId = 101;
  static constexpr WORD OpenFolderId = 102;
  static constexpr WORD StartWithSessionId = 103;
  static constexpr WORD SettingsId = 104;
  // The settings window while it exists (it may be hidden).
  Win32SettingsWindow* settingsWindow() const { return settingsWindow_.get(); }
  int Dpi() const { return dpi_; }
  // The status line's whole text; the control shows as much of it as fits.
  const Text& statusLineText() const { return statusLineText_; }
  HWND statusLineTip() const { return statusTip_.Get(); }
  const Picture& ButtonPicture(PictureRole role) const {
    return role == PictureRole::Normal ? picture_ : pressedPicture_;
  }

private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  // window is passed along because messages arrive before CreateWindowExW has returned it.
  LRESULT OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void OnCommand(WORD id, WORD code);
  void OnDrawItem(const DRAWITEMSTRUCT& item);
  void DrawCentred(HDC dc, const RECT& face, const Picture& picture) const;
  void OnMenuItem(WORD id);
  LRESULT OnStatusLineColour(HDC dc) const;
  void OnClose();
  bool OnQueryEndSession();
  void OnDpiChanged(int dpi, const RECT& suggested);
  void CreateStatusLineTip();
  // The tooltip holds the whole line only when the control cuts it.
  void UpdateStatusLineTip();

  void CreateMenuBar();
  void CreateControls();
  void KeepClientSize();
  void CreateMessageFont();
  // Pixels at 96 dpi to pixels at the window's dpi.
  int Scaled(int pixels) const;
  // A rectangle at 96 dpi, its corner and its size each scaled.
  RECT Scaled(const RECT& at96Dpi) const;
  bool LoadPicture(const Text& file, PictureRole role);

  // The dpi the system's metrics (the message font) are given in, and the dpi of the monitor
  // the window is on, which the layout and the pictures follow.
  int systemDpi_ = USER_DEFAULT_SCREEN_DPI;
  int dpi_ = USER_DEFAULT_SCREEN_DPI;
  UniqueWindow window_;
  UniqueGdiObject font_;
  UniqueIcon icon_;
  UniqueIcon smallIcon_;
  // Owned by the window once attached; destroyed with it.
  HMENU menu_ = nullptr;
  HWND cmdService_ = nullptr;
  HWND statusLine_ = nullptr;
  StatusLook statusLook_ = StatusLook::Normal;
  Win32ActivityBox activity_;
  Picture picture_;
  Picture pressedPicture_;
  std::function<void()> onClick_;
  std::function<void()> onClosed_;
  std::function<bool()> onSessionEnding_;
  MenuHandlers menuHandlers_;
  Text statusLineText_;
  UniqueWindow statusTip_;
  std::unique_ptr<Win32SettingsWindow> settingsWindow_;
};

} // namespace platform::win32
