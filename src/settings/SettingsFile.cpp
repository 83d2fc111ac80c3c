#include "settings/SettingsFile.h"

#include "log/Log.h"
#include "platform/PasswordProtection.h"
#include "settings/INI.h"

#include <cerrno>
#include <exception>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

constexpr const char16_t* NotUnderstood = u"No fue posible entender ";
constexpr const char16_t* PasswordKey = u"PwdDB";
constexpr const char16_t* IsAFolder = u"es una carpeta";
constexpr const char16_t* NoPermission = u"no hay permiso para leerlo";

Text ToText(const std::string& message) {
  return Text(message.begin(), message.end());
}

// Why a file that exists cannot be read, in words for the log. Found again here, after the
// reader gave up, since the reader only says that it could not.
Text UnreadableReason(const Text& file) {
  const std::filesystem::path path(file);
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) {
    return IsAFolder;
  }
  errno = 0;
  std::ifstream stream(path, std::ios::binary);
  const int openError = errno;
  if (openError == EACCES || openError == EPERM) {
    return NoPermission;
  }
  if (openError != 0) {
    return ToText(std::generic_category().message(openError));
  }
  return error ? ToText(error.message()) : Text(u"no se pudo leer");
}

// A password that was saved protected, when PwdDB is empty: PwdDB written by hand wins, so an
// integrator can always set a new one without the window.
bool RevealProtectedPassword(const INI::Document& document, const Text& section, Settings& settings,
                             SettingsReading& reading) {
  if (!settings.PwdDB.empty()) {
    return false;
  }
  const Text protectedText = document.Read(section, ProtectedPasswordKey, u"");
  if (protectedText.empty()) {
    return false;
  }
  const auto password = platform::UnprotectOnThisMachine(protectedText);
  if (!password) {
    reading.protectedPasswordUnreadable = true;
    return false;
  }
  settings.PwdDB = *password;
  return true;
}

void WritePassword(INI::Document& document, const Text& section, const Text& password) {
  const auto protectedText =
      password.empty() ? std::nullopt : platform::ProtectForThisMachine(password);
  if (protectedText) {
    document.Write(section, PasswordKey, u"");
    document.Write(section, ProtectedPasswordKey, *protectedText);
    return;
  }
  document.Write(section, PasswordKey, password);
  // A protected form left behind would hold an older password.
  if (!document.Read(section, ProtectedPasswordKey, u"").empty()) {
    document.Write(section, ProtectedPasswordKey, u"");
  }
}

// The file's document, or nothing with the reason noted when it exists and cannot be read. The
// reader may also raise what the stream library raises for a read that fails midway (a
// folder of that name does so on Linux).
std::optional<INI::Document> LoadForReading(const Text& file, SettingsReading& reading) {
  try {
    if (auto loaded = INI::LoadDocument(file)) {
      return loaded;
    }
  } catch (const std::exception&) {
  }
  reading.unreadable = UnreadableReason(file);
  return std::nullopt;
}

} // namespace

SettingsReading ReadAndWriteBackSettings(const Text& file, const Text& section,
                                         const SettingKeys::ComputedDefault& computedDefault,
                                         Settings& settings, const SettingKeys::ValueCheck& check) {
  SettingsReading reading;
  const auto loaded = LoadForReading(file, reading);
  if (!loaded) {
    SettingKeys::Read(INI::Document(), section, computedDefault, settings);
    return reading;
  }
  INI::Document document = *loaded;
  if (const auto& problem = document.Problem()) {
    // The defaults run, and the file stays as the operator saved it, to be put right by hand.
    Log::WriteLog(NotUnderstood + file + u": " + *problem);
  }
  reading.rejected = SettingKeys::Read(document, section, computedDefault, settings, check);
  const bool revealed = RevealProtectedPassword(document, section, settings, reading);
  SettingKeys::Write(document, section, settings);
  if (revealed) {
    document.Write(section, PasswordKey, u"");
  }
  // Like the single writes it replaces, a failed write-back is not reported: the values in
  // effect are the ones just read either way.
  INI::SaveDocument(file, document);
  return reading;
}

bool SaveSettings(const Text& file, const Text& section, const Settings& settings) {
  SettingsReading unused;
  auto document = LoadForReading(file, unused);
  if (!document) {
    return false;
  }
  SettingKeys::Write(*document, section, settings);
  WritePassword(*document, section, settings.PwdDB);
  return INI::SaveDocument(file, *document);
}
