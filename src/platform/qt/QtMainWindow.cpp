#include "platform/qt/QtMainWindow.h"

#include <QCoreApplication>
#include <QIcon>
#include <QImageReader>
#include <QLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QScrollBar>
#include <QString>

// Resources compiled into a static library are registered by hand, once, outside any
// namespace.
static void RegisterPictures() {
  Q_INIT_RESOURCE(fenquil);
}

namespace platform {
namespace {

constexpr int ClientWidth = 464;
constexpr int ClientHeight = 272;
const QRect ButtonGeometry(8, 8, 105, 33);
const QRect ActivityGeometry(8, 48, 449, 217);

// The built-in pictures the button shows until the first click.
const char* const BuiltInStop = ":/fenquil/stop.jpg";
const char* const BuiltInStopPressed = ":/fenquil/stop_down.jpg";
const char* const WindowIcon = ":/fenquil/fenquil.png";

// A null pixmap when the file is missing or is no picture Qt can read.
QPixmap ReadPicture(const QString& file) {
  QImageReader reader(file);
  const QImage image = reader.read();
  if (image.isNull()) {
    return {};
  }
  return QPixmap::fromImage(image);
}

} // namespace

PictureButton::PictureButton(QWidget* parent) : QAbstractButton(parent) {
  setFocusPolicy(Qt::StrongFocus);
}

void PictureButton::SetPicture(const QPixmap& picture) {
  picture_ = picture;
  update();
}

void PictureButton::SetPressedPicture(const QPixmap& picture) {
  pressedPicture_ = picture;
  update();
}

QSize PictureButton::sizeHint() const {
  return picture_.isNull() ? QSize(105, 33) : picture_.size();
}

void PictureButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().button());
  const QPixmap& shown = ShownPicture();
  // Centred and never scaled: a picture larger than the button is cropped, a smaller one
  // sits on the button's face.
  const QPoint origin((width() - shown.width()) / 2, (height() - shown.height()) / 2);
  painter.drawPixmap(origin, shown);
  if (hasFocus()) {
    painter.setPen(QPen(palette().text(), 1, Qt::DotLine));
    painter.drawRect(rect().adjusted(2, 2, -3, -3));
  }
}

QtMainWindow::QtMainWindow() {
  RegisterPictures();
  setWindowTitle(QStringLiteral("Tarvel - Fenquil"));
  setWindowIcon(QIcon(QString::fromLatin1(WindowIcon)));

  // The empty menu entry of the original window; nothing depends on it.
  menuBar()->addMenu(QStringLiteral("Menu"));

  auto* client = new QWidget(this);
  client->setFixedSize(ClientWidth, ClientHeight);
  setCentralWidget(client);
  layout()->setSizeConstraint(QLayout::SetFixedSize);

  cmdService_ = new PictureButton(client);
  cmdService_->setObjectName(QStringLiteral("cmdService"));
  cmdService_->setGeometry(ButtonGeometry);
  cmdService_->SetPicture(ReadPicture(QString::fromLatin1(BuiltInStop)));
  cmdService_->SetPressedPicture(ReadPicture(QString::fromLatin1(BuiltInStopPressed)));
  QObject::connect(cmdService_, &QAbstractButton::clicked, this, [this] {
    // A copy, so a handler that replaces itself does not destroy the function it runs in.
    const auto onClick = onClick_;
    if (onClick) {
      onClick();
    }
  });

  txtActividad_ = new QPlainTextEdit(client);
  txtActividad_->setObjectName(QStringLiteral("txtActividad"));
  txtActividad_->setGeometry(ActivityGeometry);
  txtActividad_->setReadOnly(true);
  // Text is only ever added at the end; an undo history of every addition would grow all day.
  txtActividad_->setUndoRedoEnabled(false);
  txtActividad_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

void QtMainWindow::SetActivityText(const Text& text) {
  txtActividad_->setPlainText(QString::fromStdU16String(text));
  ScrollToLastLine();
}

void QtMainWindow::AppendActivityText(const Text& text) {
  QTextCursor end(txtActividad_->document());
  end.movePosition(QTextCursor::End);
  end.insertText(QString::fromStdU16String(text));
  ScrollToLastLine();
}

void QtMainWindow::ScrollToLastLine() {
  // The newest line is the one the operator wants to see.
  txtActividad_->moveCursor(QTextCursor::End);
  txtActividad_->ensureCursorVisible();
  txtActividad_->verticalScrollBar()->setValue(txtActividad_->verticalScrollBar()->maximum());
}

Text QtMainWindow::ActivityText() const {
  return txtActividad_->toPlainText().toStdU16String();
}

bool QtMainWindow::LoadButtonPicture(const Text& file) {
  const QPixmap picture = ReadPicture(QString::fromStdU16String(file));
  if (picture.isNull()) {
    return false;
  }
  cmdService_->SetPicture(picture);
  return true;
}

bool QtMainWindow::LoadButtonPressedPicture(const Text& file) {
  const QPixmap picture = ReadPicture(QString::fromStdU16String(file));
  if (picture.isNull()) {
    return false;
  }
  cmdService_->SetPressedPicture(picture);
  return true;
}

void QtMainWindow::SetClickHandler(std::function<void()> onClick) {
  onClick_ = std::move(onClick);
}

void QtMainWindow::ShowCriticalMessage(const Text& message) {
  QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(),
                  QString::fromStdU16String(message), QMessageBox::Ok, this);
  box.exec();
}

void QtMainWindow::Show() {
  show();
}

} // namespace platform
