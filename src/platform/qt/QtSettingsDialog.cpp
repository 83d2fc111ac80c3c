/*
 * Builds a settings window from the groups and fields a SettingsForm describes, and leaves
 * judging, saving and probing to that form. Editors and their reason labels are kept in one map by
 * key. An edit in any editor runs a check of the whole set, which refreshes the reasons and
 * decides whether the save button can be pressed. Saving closes the window only when the form
 * reports no error. A probe runs alongside, with one flag telling whether its button starts or
 * cancels and whether closing must cancel it.
 */
#include "platform/qt/QtSettingsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace platform {
namespace {

// The accented letters take two bytes each in UTF-8, so these captions go through fromUtf8;
// fromLatin1 would show two wrong characters for each.
constexpr const char* Title = "Configuración";
constexpr const char* ProbeCaption = "Probar conexión";
constexpr const char* CancelProbeCaption = "Cancelar prueba";
constexpr const char* SaveCaption = "Guardar";
constexpr const char* CloseCaption = "Cancelar";

QString ToQt(const Text& text) {
  return QString::fromStdU16String(text);
}

QString ReasonName(const Text& key) {
  return QStringLiteral("reason:") + ToQt(key);
}

} // namespace

// The form is held by reference and is still called from the destructor, so it must outlive the
// window. The first check comes after CreateFields because it writes to the save button and the
// error label, which are null until then.
QtSettingsDialog::QtSettingsDialog(SettingsForm& form, QWidget* parent)
    : QDialog(parent), form_(form) {
  setWindowTitle(QString::fromUtf8(Title));
  setModal(false);
  CreateFields(form_.CurrentValues());
  CheckAll();
}

// Covers the ways out that do not pass through reject, such as a successful save during a probe.
QtSettingsDialog::~QtSettingsDialog() {
  if (probing_) {
    probing_ = false;
    form_.CancelProbe();
  }
}

void QtSettingsDialog::CreateFields(const SettingsForm::Values& values) {
  auto* layout = new QVBoxLayout(this);
  for (const SettingsGroup& group : form_.Groups()) {
    auto* box = new QGroupBox(ToQt(group.title), this);
    auto* rows = new QFormLayout(box);
    for (const SettingsField& field : group.fields) {
      const auto value = values.find(field.key);
      QWidget* editor = CreateEditor(field, value == values.end() ? Text() : value->second);
      auto* reason = new QLabel(box);
      reason->setObjectName(ReasonName(field.key));
      reason->setStyleSheet(QStringLiteral("color: #b00000"));
      auto* row = new QHBoxLayout();
      row->addWidget(editor, 1);
      row->addWidget(reason, 1);
      rows->addRow(ToQt(field.label), row);
      // Keys must be unique across all groups: a second field with the same key would replace the
      // first here, and the first editor would no longer be read or checked.
      fields_[field.key] = {field.input, editor, reason};
    }
    layout->addWidget(box);
  }

  probeResults_ = new QPlainTextEdit(this);
  probeResults_->setObjectName(QStringLiteral("probeResults"));
  probeResults_->setReadOnly(true);
  probeResults_->setMaximumHeight(70);
  probeResults_->setVisible(form_.CanProbe());
  layout->addWidget(probeResults_);
  saveError_ = new QLabel(this);
  saveError_->setObjectName(QStringLiteral("saveError"));
  saveError_->setStyleSheet(QStringLiteral("color: #b00000"));
  saveError_->setWordWrap(true);
  layout->addWidget(saveError_);

  auto* buttons = new QDialogButtonBox(this);
  if (form_.CanProbe()) {
    probe_ = buttons->addButton(QString::fromUtf8(ProbeCaption), QDialogButtonBox::ActionRole);
    connect(probe_, &QPushButton::clicked, this, [this] { OnProbe(); });
  }
  save_ = buttons->addButton(QString::fromUtf8(SaveCaption), QDialogButtonBox::AcceptRole);
  save_->setDefault(true);
  connect(save_, &QPushButton::clicked, this, [this] { OnSave(); });
  QPushButton* close =
      buttons->addButton(QString::fromUtf8(CloseCaption), QDialogButtonBox::RejectRole);
  connect(close, &QPushButton::clicked, this, [this] { reject(); });
  layout->addWidget(buttons);
}

// Each editor gets its value before its change signal is connected. Connected earlier, setting the
// value would run CheckAll while save_ is still null and the map half filled.
QWidget* QtSettingsDialog::CreateEditor(const SettingsField& field, const Text& value) {
  const QString name = ToQt(field.key);
  switch (field.input) {
  case SettingsField::Input::Switch: {
    auto* check = new QCheckBox(this);
    // Anything but "0" counts as on, including the empty text of a key without a value; it is read
    // back as "1".
    check->setChecked(value != u"0");
    check->setObjectName(name);
    connect(check, &QCheckBox::toggled, this, [this] { CheckAll(); });
    return check;
  }
  case SettingsField::Input::Choice: {
    auto* combo = new QComboBox(this);
    for (const Text& choice : field.choices) {
      combo->addItem(ToQt(choice));
    }
    // A value the file spells otherwise ("plendor") is kept as it is, and one that names no
    // choice is shown too, so that its reason appears instead of a silent change.
    const int index = combo->findText(ToQt(value), Qt::MatchFixedString);
    // MatchFixedString ignores case, hence the second, exact comparison. With a choice "Abc" and
    // the value "abc", findText finds the item but the texts differ, so "abc" is added as a last
    // item and selected, and ValueOf returns it unchanged.
    if (index >= 0 && combo->itemText(index) == ToQt(value)) {
      combo->setCurrentIndex(index);
    } else {
      combo->addItem(ToQt(value));
      combo->setCurrentIndex(combo->count() - 1);
    }
    combo->setObjectName(name);
    connect(combo, &QComboBox::currentIndexChanged, this, [this] { CheckAll(); });
    return combo;
  }
  case SettingsField::Input::Line:
  case SettingsField::Input::Password:
    break;
  }
  auto* line = new QLineEdit(ToQt(value), this);
  line->setObjectName(name);
  if (field.input == SettingsField::Input::Password) {
    line->setEchoMode(QLineEdit::Password);
  }
  connect(line, &QLineEdit::textChanged, this, [this] { CheckAll(); });
  return line;
}

// The casts are unchecked: they rely on CreateEditor making exactly this widget type for the same
// input kind.
Text QtSettingsDialog::ValueOf(const FieldWidgets& field) const {
  switch (field.input) {
  case SettingsField::Input::Switch:
    return static_cast<QCheckBox*>(field.editor)->isChecked() ? u"1" : u"0";
  case SettingsField::Input::Choice:
    return static_cast<QComboBox*>(field.editor)->currentText().toStdU16String();
  case SettingsField::Input::Line:
  case SettingsField::Input::Password:
    break;
  }
  return static_cast<QLineEdit*>(field.editor)->text().toStdU16String();
}

SettingsForm::Values QtSettingsDialog::Values() const {
  SettingsForm::Values values;
  for (const auto& [key, field] : fields_) {
    values[key] = ValueOf(field);
  }
  return values;
}

QWidget* QtSettingsDialog::Field(const Text& key) const {
  const auto found = fields_.find(key);
  return found == fields_.end() ? nullptr : found->second.editor;
}

QLabel* QtSettingsDialog::Reason(const Text& key) const {
  const auto found = fields_.find(key);
  return found == fields_.end() ? nullptr : found->second.reason;
}

// The form must return a reason entry for every key, empty when the value passes, since at()
// throws on a missing one. Clearing saveError_ makes a failed save's message disappear at the next
// edit.
void QtSettingsDialog::CheckAll() {
  const SettingsForm::Verdict verdict = form_.CheckValues(Values());
  for (const auto& [key, field] : fields_) {
    field.reason->setText(ToQt(verdict.reasons.at(key)));
  }
  save_->setEnabled(verdict.allPass);
  saveError_->clear();
}

void QtSettingsDialog::OnSave() {
  const auto error = form_.Save(Values());
  if (error) {
    saveError_->setText(ToQt(*error));
    return;
  }
  accept();
}

// Cancelling only asks the form to stop: the flag and the caption stay as they are until the
// finish report reaches ProbeFinished. The values sent are the ones typed now, saved or not.
void QtSettingsDialog::OnProbe() {
  if (probing_) {
    form_.CancelProbe();
    return;
  }
  // Set before StartProbe, so that a finish reported during that call would still leave the flag
  // false.
  probing_ = true;
  probe_->setText(QString::fromUtf8(CancelProbeCaption));
  probeResults_->clear();
  // The reports come later, from the event loop; the window may be gone by then.
  QPointer<QtSettingsDialog> self(this);
  form_.StartProbe(
      Values(),
      [self](const Text& line) {
        if (self) {
          self->probeResults_->appendPlainText(ToQt(line));
        }
      },
      [self] {
        if (self) {
          self->ProbeFinished();
        }
      });
}

void QtSettingsDialog::ProbeFinished() {
  probing_ = false;
  probe_->setText(QString::fromUtf8(ProbeCaption));
}

// The close button, Escape and the window's own close control all end here. The flag stays set
// until the finish report, so the destructor may cancel the same probe again.
void QtSettingsDialog::reject() {
  if (probing_) {
    form_.CancelProbe();
  }
  QDialog::reject();
}

} // namespace platform
