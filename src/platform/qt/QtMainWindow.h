#pragma once

#include "platform/MainWindow.h"
#include "platform/qt/QtSettingsDialog.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>

namespace platform {

// A push button that shows a picture instead of a caption: the normal picture, or the
// pressed one while the button is held down.
class PictureButton : public QAbstractButton {
public:
  explicit PictureButton(QWidget* parent = nullptr);

  void SetPicture(const QPixmap& picture);
  void SetPressedPicture(const QPixmap& picture);
  const QPixmap& Picture() const { return picture_; }
  const QPixmap& PressedPicture() const { return pressedPicture_; }
  // What the button shows right now.
  const QPixmap& ShownPicture() const { return isDown() ? pressedPicture_ : picture_; }

  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QPixmap picture_;
  QPixmap pressedPicture_;
};

// The program's one window, "Tarvel - Fenquil": a fixed client area of 464 x 289 pixels
// with the picture button cmdService, the read-only activity box txtActividad, the status
// line under it and the "Menu" menu.
class QtMainWindow : public QMainWindow, public MainWindow {
public:
  QtMainWindow();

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

  PictureButton& cmdService() { return *cmdService_; }
  QPlainTextEdit& txtActividad() { return *txtActividad_; }
  QLabel& statusLine() { return *statusLine_; }
  QAction& syncNowItem() { return *syncNow_; }
  QAction& openFolderItem() { return *openFolder_; }
  QAction& startWithSessionItem() { return *startWithSession_; }
  QAction& settingsItem() { return *settings_; }
  // The settings window while it is open.
  QtSettingsDialog* settingsDialog() { return settingsDialog_; }
  // The status line's whole text; the label shows as much of it as fits.
  const QString& statusLineText() const { return statusLineText_; }

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  void CreateMenu();
  void ScrollToLastLine();
  bool IsAtLastLine() const;
  void ShowStatusLineText();

  PictureButton* cmdService_;
  QPlainTextEdit* txtActividad_;
  QLabel* statusLine_;
  QAction* syncNow_;
  QAction* openFolder_;
  QAction* startWithSession_;
  QAction* settings_;
  QPointer<QtSettingsDialog> settingsDialog_;
  QString statusLineText_;
  std::function<void()> onClick_;
  MenuHandlers menuHandlers_;
};

} // namespace platform
