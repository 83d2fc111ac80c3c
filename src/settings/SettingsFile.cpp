#include "settings/SettingsFile.h"

#include "settings/INI.h"

#include "log/Log.h"

namespace {

constexpr const char16_t* NotUnderstood = u"No fue posible entender ";

} // namespace

void ReadAndWriteBackSettings(const Text& file, const Text& section,
                              const SettingKeys::ComputedDefault& computedDefault,
                              Settings& settings) {
  const auto loaded = INI::LoadDocument(file);
  if (!loaded) {
    SettingKeys::Read(INI::Document(), section, computedDefault, settings);
    return;
  }
  INI::Document document = *loaded;
  if (const auto& problem = document.Problem()) {
    // The defaults run, and the file stays as the operator saved it, to be put right by hand.
    Log::WriteLog(NotUnderstood + file + u": " + *problem);
  }
  SettingKeys::Read(document, section, computedDefault, settings);
  SettingKeys::Write(document, section, settings);
  // Like the single writes it replaces, a failed write-back is not reported: the values in
  // effect are the ones just read either way.
  INI::SaveDocument(file, document);
}
