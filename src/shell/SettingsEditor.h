#pragma once

#include "platform/SettingsForm.h"
#include "settings/Settings.h"
#include "shell/ConnectionProbe.h"

#include <functional>
#include <optional>

// The settings window's content: its fields grouped as an integrator thinks of them, the
// values in force, the checks while typing, and the save that hands a complete, checked set
// of settings on to the shell.
class SettingsEditor : public platform::SettingsForm {
public:
  // Writes and applies a checked set; nothing when done, otherwise why not.
  using SaveSettings = std::function<std::optional<Text>(const Settings&)>;

  // current: the settings in force whenever asked. probe may be null: the window then offers
  // no connection test.
  SettingsEditor(std::function<const Settings&()> current, SaveSettings save,
                 ConnectionProbe* probe);

  std::vector<platform::SettingsGroup> Groups() const override;
  Values CurrentValues() const override;
  std::optional<Text> Check(const Text& key, const Text& value) const override;
  std::optional<Text> Save(const Values& values) override;
  bool CanProbe() const override { return probe_ != nullptr; }
  void StartProbe(const Values& values, ProbeReport report,
                  std::function<void()> finished) override;
  void CancelProbe() override;

  // The settings in force with values typed over them; the keys the window does not show
  // keep their values. Values are normalised as config.ini's are.
  Settings Merged(const Values& values) const;

private:
  std::function<const Settings&()> current_;
  SaveSettings save_;
  ConnectionProbe* probe_;
};
