#include "settings/SettingsFile.h"

#include "settings/INI.h"

void ReadAndWriteBackSettings(const Text& file, const Text& section,
                              const SettingKeys::ComputedDefault& computedDefault,
                              Settings& settings) {
  const auto loaded = INI::LoadDocument(file);
  if (!loaded) {
    SettingKeys::Read(INI::Document(), section, computedDefault, settings);
    return;
  }
  INI::Document document = *loaded;
  SettingKeys::Read(document, section, computedDefault, settings);
  SettingKeys::Write(document, section, settings);
  // Like the single writes it replaces, a failed write-back is not reported: the values in
  // effect are the ones just read either way.
  INI::SaveDocument(file, document);
}
