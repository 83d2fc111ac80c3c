#include "shell/SettingsChange.h"

#include "base/NumberReading.h"
#include "base/Rounding.h"
#include "log/Log.h"
#include "settings/INI.h"
#include "settings/SettingKeys.h"
#include "shell/ServicioFenquilTarvel.h"
#include "shell/UnknownError.h"

#include <algorithm>
#include <array>

namespace {

constexpr const char16_t* Section = u"Fenquil";
// Where an unexpected error in the settings window happened, for its log line.
constexpr const char16_t* SettingsPlace = u"Configuración";
constexpr const char16_t* SettingsChanged = u"Configuración guardada; cambió: ";
constexpr const char16_t* CannotWriteSettings =
    u"No fue posible escribir config.ini; la configuración no cambió.";
constexpr const char16_t* RejectedValue = u"Valor no válido en config.ini: ";
constexpr const char16_t* UnreadableSettings = u"No fue posible leer config.ini (";
constexpr const char16_t* ProtectedPasswordUnreadable =
    u"La contraseña protegida de config.ini no se puede leer en esta máquina; escríbala de nuevo en Configuración";
// A rejected value is quoted in the log up to this length; the file holds the whole.
constexpr size_t QuotedValueLength = 40;

// The keys a connection is opened with (sistema too: the back-ends' databases differ).
constexpr std::array<const char16_t*, 5> ConnectionKeys{u"ServerDB", u"NameDB", u"UserDB", u"PwdDB",
                                                        u"sistema"};

Text Quoted(const Text& value) {
  return value.size() <= QuotedValueLength ? value : value.substr(0, QuotedValueLength) + u"…";
}

} // namespace

int32_t CycleInterval(const Settings& settings) {
  return RoundToInt32(ReadNumber(settings.TimeSincMins) * 1000 * 60);
}

std::vector<Text> ChangedKeys(const Settings& before, const Settings& after) {
  INI::Document old;
  INI::Document now;
  SettingKeys::Write(old, Section, before);
  SettingKeys::Write(now, Section, after);
  std::vector<Text> changed;
  for (const SettingKeys::Key& key : SettingKeys::All()) {
    if (old.Read(Section, key.writtenName, u"") != now.Read(Section, key.writtenName, u"")) {
      changed.emplace_back(key.writtenName);
    }
  }
  return changed;
}

bool ChangesDatabaseConnection(const std::vector<Text>& changedKeys) {
  return std::any_of(changedKeys.begin(), changedKeys.end(), [](const Text& key) {
    return std::find(ConnectionKeys.begin(), ConnectionKeys.end(), key) != ConnectionKeys.end();
  });
}

void ServicioFenquilTarvel::LogSettingsReading(const SettingsReading& reading) {
  if (reading.unreadable) {
    Log::WriteLog(UnreadableSettings + *reading.unreadable + u"); se usan los valores por omisión");
  }
  for (const SettingKeys::RejectedValue& rejected : reading.rejected) {
    Log::WriteLog(RejectedValue + rejected.key + u"=" + Quoted(rejected.value) + u" (" +
                  rejected.reason + u"); se usa " + rejected.defaultValue);
  }
  if (reading.protectedPasswordUnreadable) {
    Log::WriteLog(ProtectedPasswordUnreadable);
  }
}

void ServicioFenquilTarvel::mnuConfiguracion_Click() {
  try {
    window_.OpenSettings(settingsEditor_);
  } catch (...) {
    UnknownError::Log(SettingsPlace);
  }
}

std::optional<Text> ServicioFenquilTarvel::SaveAndApplySettings(const Settings& chosen) {
  try {
    return WriteAndApplySettings(chosen);
  } catch (...) {
    // The file is written in one piece or not at all; what was applied before the error
    // stays, and the log says what failed.
    UnknownError::Log(SettingsPlace);
    return Text(CannotWriteSettings);
  }
}

std::optional<Text> ServicioFenquilTarvel::WriteAndApplySettings(const Settings& chosen) {
  if (settingsFile_.empty()) {
    settingsFile_ = ApplicationFile(u"config.ini");
    settingsSection_ = SectionName;
  }
  if (!SaveSettings(settingsFile_, settingsSection_, chosen)) {
    return Text(CannotWriteSettings);
  }
  if (CycleRunning()) {
    pendingSettings_ = chosen;
    return std::nullopt;
  }
  ApplySettings(chosen);
  return std::nullopt;
}

void ServicioFenquilTarvel::ApplySettings(const Settings& chosen) {
  const std::vector<Text> changed = ChangedKeys(settings_, chosen);
  if (changed.empty()) {
    return;
  }
  settings_ = chosen;
  SelectBackendTexts();
  // The checks keep the interval within 32 bits. The service's switch is left as the
  // operator set it: ServicioActivo says how the program starts.
  timer_.SetInterval(CycleInterval(settings_));
  if (ChangesDatabaseConnection(changed)) {
    // Closed now, opened with the new values by the next cycle.
    database_.CloseConnection();
  }
  Text names;
  for (const Text& key : changed) {
    names += (names.empty() ? u"" : u", ") + key;
  }
  Log::WriteLogOrReport(SettingsChanged + names);
  ReloadActivityBox();
  ShowStatusLine();
}
