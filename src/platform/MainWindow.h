#pragma once

#include "base/Text.h"
#include "platform/SettingsForm.h"

#include <functional>

namespace platform {

// The one window: the picture button cmdService and the activity box txtActividad.
class MainWindow {
public:
  virtual ~MainWindow() = default;
  // Replaces the whole text of the activity box and scrolls to its last line.
  virtual void SetActivityText(const Text& text) = 0;
  // Adds text at the end of the activity box, with no separator, and scrolls to its last
  // line; what the box held stays as it was, so the cost follows the added text alone.
  virtual void AppendActivityText(const Text& text) = 0;
  virtual Text ActivityText() const = 0;
  // Loads a JPEG as the button's normal or pressed picture. A missing or unreadable
  // file keeps the previous picture and returns false.
  virtual bool LoadButtonPicture(const Text& file) = 0;
  virtual bool LoadButtonPressedPicture(const Text& file) = 0;
  virtual void SetClickHandler(std::function<void()> onClick) = 0;
  // A modal message box with a critical-error icon and an OK button.
  virtual void ShowCriticalMessage(const Text& message) = 0;
  virtual void Show() = 0;
  // Takes the window off the screen without closing it: the program ends a little later.
  virtual void Hide() = 0;

  // How the status line under the activity box looks: Alarm (red text) while tickets are
  // pending and no exchange with the service has succeeded for a long time.
  enum class StatusLook { Normal, Alarm };
  // Replaces the one line of text under the activity box.
  virtual void SetStatusLine(const Text& text, StatusLook look) = 0;

  // The "Menu" menu's items. Each handler runs on the window's thread.
  struct MenuHandlers {
    std::function<void()> syncNow;              // "Sincronizar ahora"
    std::function<void()> openFolder;           // "Abrir carpeta"
    std::function<void(bool)> startWithSession; // the check item; true when newly checked
    std::function<void()> settings;             // "Configuración…"
  };
  virtual void SetMenuHandlers(MenuHandlers handlers) = 0;
  // Shows the check mark of "Iniciar con Windows" / "Iniciar con la sesión".
  virtual void SetStartWithSessionChecked(bool checked) = 0;
  // Opens the settings window on form, or brings it to the front when it is open. It is not
  // modal: the main window, its timer and its cycle go on meanwhile. form outlives the window.
  virtual void OpenSettings(SettingsForm& form) = 0;
};

} // namespace platform
