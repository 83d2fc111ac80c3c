#pragma once

#include "platform/MainWindow.h"

#include <QAbstractButton>
#include <QMainWindow>
#include <QPixmap>
#include <QPlainTextEdit>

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

// The program's one window, "Tarvel - Fenquil": a fixed client area of 464 x 272 pixels
// with the picture button cmdService and the read-only activity box txtActividad.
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
  void SetStatusLine(const Text&, StatusLook) override {}
  void SetMenuHandlers(MenuHandlers) override {}
  void SetStartWithSessionChecked(bool) override {}

  PictureButton& cmdService() { return *cmdService_; }
  QPlainTextEdit& txtActividad() { return *txtActividad_; }

private:
  void ScrollToLastLine();

  PictureButton* cmdService_;
  QPlainTextEdit* txtActividad_;
  std::function<void()> onClick_;
};

} // namespace platform
