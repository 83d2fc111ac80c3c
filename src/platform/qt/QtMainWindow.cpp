#include "platform/qt/QtMainWindow.h"

#include "platform/HandlerCall.h"

#include <QCoreApplication>
#include <QIcon>
#include <QImageReader>
#include <QLayout>
#include <QMenu>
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

// The status line is one row of text right under the box and as wide as it; the window
// grew by its height, everything above it kept its place.
constexpr int StatusLineHeight = 17;
constexpr int ClientWidth = 464;
constexpr int ClientHeight = 272 + StatusLineHeight;
const QRect ButtonGeometry(8, 8, 105, 33);
const QRect ActivityGeometry(8, 48, 449, 217);
const QRect StatusLineGeometry(ActivityGeometry.left(), ActivityGeometry.bottom() + 3,
                               ActivityGeometry.width(), StatusLineHeight);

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

  CreateMenu();

  auto* client = new QWidget(this);
  client->setFixedSize(ClientWidth, ClientHeight);
  setCentralWidget(client);
  layout()->setSizeConstraint(QLayout::SetFixedSize);

  cmdService_ = new PictureButton(client);
  cmdService_->setObjectName(QStringLiteral("cmdService"));
  cmdService_->setGeometry(ButtonGeometry);
  cmdService_->SetPicture(ReadPicture(QString::fromLatin1(BuiltInStop)));
  cmdService_->SetPressedPicture(ReadPicture(QString::fromLatin1(BuiltInStopPressed)));
  QObject::connect(cmdService_, &QAbstractButton::clicked, this, [this] { CallHandler(onClick_); });

  txtActividad_ = new QPlainTextEdit(client);
  txtActividad_->setObjectName(QStringLiteral("txtActividad"));
  txtActividad_->setGeometry(ActivityGeometry);
  txtActividad_->setReadOnly(true);
  // Text is only ever added at the end; an undo history of every addition would grow all day.
  txtActividad_->setUndoRedoEnabled(false);
  txtActividad_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  statusLine_ = new QLabel(client);
  statusLine_->setObjectName(QStringLiteral("statusLine"));
  statusLine_->setGeometry(StatusLineGeometry);
  // One line whatever the text: what does not fit ends in an ellipsis, and the whole text is
  // in the tooltip.
  statusLine_->setWordWrap(false);
  statusLine_->setTextFormat(Qt::PlainText);
  statusLine_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void QtMainWindow::CreateMenu() {
  QMenu* menu = menuBar()->addMenu(QStringLiteral("Menu"));
  syncNow_ = menu->addAction(QStringLiteral("Sincronizar ahora"), this,
                             [this] { CallHandler(menuHandlers_.syncNow); });
  openFolder_ = menu->addAction(QStringLiteral("Abrir carpeta"), this,
                                [this] { CallHandler(menuHandlers_.openFolder); });
  settings_ = menu->addAction(QStringLiteral("Configuración…"), this,
                              [this] { CallHandler(menuHandlers_.settings); });
  menu->addSeparator();
  startWithSession_ = menu->addAction(QStringLiteral("Iniciar con la sesión"));
  startWithSession_->setCheckable(true);
  // Qt has already moved the check mark when triggered arrives; the handler may put it back
  // when the registration fails.
  QObject::connect(startWithSession_, &QAction::triggered, this,
                   [this](bool checked) { CallHandler(menuHandlers_.startWithSession, checked); });
}

void QtMainWindow::SetActivityText(const Text& text) {
  txtActividad_->setPlainText(QString::fromStdU16String(text));
  ScrollToLastLine();
}

void QtMainWindow::AppendActivityText(const Text& text) {
  if (text.empty()) {
    return;
  }
  // The box follows new lines only while the operator has left it at its end; scrolled back
  // to read, it stays where it is.
  const bool follow = IsAtLastLine();
  const int position = txtActividad_->verticalScrollBar()->value();
  QTextCursor end(txtActividad_->document());
  end.movePosition(QTextCursor::End);
  end.insertText(QString::fromStdU16String(text));
  if (follow) {
    ScrollToLastLine();
    return;
  }
  txtActividad_->verticalScrollBar()->setValue(position);
}

bool QtMainWindow::IsAtLastLine() const {
  const QScrollBar* bar = txtActividad_->verticalScrollBar();
  return bar->value() >= bar->maximum();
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

void QtMainWindow::Hide() {
  hide();
}

void QtMainWindow::SetStatusLine(const Text& text, StatusLook look) {
  statusLineText_ = QString::fromStdU16String(text);
  ShowStatusLineText();
  if (look == StatusLook::Normal) {
    // A palette that sets nothing: the line takes the window's colours again.
    statusLine_->setPalette(QPalette());
    return;
  }
  QPalette alarm = statusLine_->palette();
  alarm.setColor(QPalette::WindowText, Qt::red);
  statusLine_->setPalette(alarm);
}

void QtMainWindow::ShowStatusLineText() {
  const QString shown =
      statusLine_->fontMetrics().elidedText(statusLineText_, Qt::ElideRight, statusLine_->width());
  statusLine_->setText(shown);
  statusLine_->setToolTip(shown == statusLineText_ ? QString() : statusLineText_);
}

void QtMainWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  ShowStatusLineText();
}

void QtMainWindow::SetMenuHandlers(MenuHandlers handlers) {
  menuHandlers_ = std::move(handlers);
}

void QtMainWindow::SetStartWithSessionChecked(bool checked) {
  startWithSession_->setChecked(checked);
}

void QtMainWindow::OpenSettings(SettingsForm& form) {
  if (settingsDialog_) {
    settingsDialog_->raise();
    settingsDialog_->activateWindow();
    return;
  }
  settingsDialog_ = new QtSettingsDialog(form, this);
  settingsDialog_->setAttribute(Qt::WA_DeleteOnClose);
  settingsDialog_->show();
}

} // namespace platform
