#pragma once

#include "platform/SettingsForm.h"

#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <map>

namespace platform {

// The settings window on Qt: one group box per group of the form, each field with its reason
// beside it while the value cannot be used. "Guardar" is enabled only while every field
// passes. Not modal; "Probar conexión" runs while the window stays responsive and can be
// cancelled. Each field's widget is named after its key, its reason label "reason:" + key.
class QtSettingsDialog : public QDialog {
public:
  QtSettingsDialog(SettingsForm& form, QWidget* parent);
  ~QtSettingsDialog() override;

  // The texts as typed, per key.
  SettingsForm::Values Values() const;

  QWidget* Field(const Text& key) const;
  QLabel* Reason(const Text& key) const;
  QPushButton& saveButton() { return *save_; }
  QPushButton* probeButton() { return probe_; }
  QPlainTextEdit& probeResults() { return *probeResults_; }
  QLabel& saveError() { return *saveError_; }

protected:
  void reject() override;

private:
  struct FieldWidgets {
    SettingsField::Input input;
    QWidget* editor;
    QLabel* reason;
  };

  void CreateFields(const SettingsForm::Values& values);
  QWidget* CreateEditor(const SettingsField& field, const Text& value);
  void CheckAll();
  void OnSave();
  void OnProbe();
  void ProbeFinished();
  Text ValueOf(const FieldWidgets& field) const;

  SettingsForm& form_;
  std::map<Text, FieldWidgets> fields_;
  QPushButton* save_ = nullptr;
  QPushButton* probe_ = nullptr;
  QPlainTextEdit* probeResults_ = nullptr;
  QLabel* saveError_ = nullptr;
  bool probing_ = false;
};

} // namespace platform
