#pragma once

#include "platform/SettingsForm.h"
#include "platform/win32/Win32Handles.h"

#include <windows.h>

#include <map>
#include <memory>
#include <vector>

namespace platform::win32 {

// The settings window on the Win32 API, owned by the main window and laid out at its dpi with
// its font: one group box per group of the form, each field with its reason beside it while
// the value cannot be used; "Guardar" is enabled only while every field passes. Not modal:
// the main window, its timer and its cycle go on while it is open. Closing it hides it; the
// main window makes a new one, with the values then in force, when it is opened again.
class Win32SettingsWindow {
public:
  Win32SettingsWindow(SettingsForm& form, HWND owner, int dpi, HFONT font);
  ~Win32SettingsWindow();
  Win32SettingsWindow(const Win32SettingsWindow&) = delete;
  Win32SettingsWindow& operator=(const Win32SettingsWindow&) = delete;

  HWND Handle() const { return window_.Get(); }
  bool IsOpen() const;
  // The texts as typed, per key.
  SettingsForm::Values Values() const;

  HWND Field(const Text& key) const;
  HWND Reason(const Text& key) const;
  HWND SaveButton() const { return save_; }
  HWND ProbeButton() const { return probe_; }
  HWND ProbeResults() const { return probeResults_; }
  HWND SaveError() const { return saveError_; }

  static constexpr WORD SaveId = 1;
  static constexpr WORD CloseId = 2;
  static constexpr WORD ProbeId = 3;

private:
  struct FieldControls {
    SettingsField::Input input;
    HWND editor;
    HWND reason;
  };

  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void OnCommand(WORD id, WORD code);
  void Close();

  void CreateControls(const SettingsForm::Values& values);
  HWND CreateControl(const wchar_t* className, const Text& text, DWORD style, const RECT& at96Dpi,
                     WORD id);
  HWND CreateEditor(const SettingsField& field, const Text& value, int top, WORD id);
  int Scaled(int pixels) const;
  Text ValueOf(const FieldControls& field) const;
  void CheckAll();
  void OnSave();
  void OnProbe();
  void ProbeFinished();

  SettingsForm& form_;
  int dpi_;
  HFONT font_;
  UniqueWindow window_;
  std::map<Text, FieldControls> fields_;
  HWND save_ = nullptr;
  HWND probe_ = nullptr;
  HWND probeResults_ = nullptr;
  HWND saveError_ = nullptr;
  bool probing_ = false;
  // Reports of a probe may come after this window is gone; they check this first.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace platform::win32
