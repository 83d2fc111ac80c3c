#pragma once

#include "base/Text.h"
#include "settings/SettingKeys.h"
#include "settings/Settings.h"

#include <optional>
#include <vector>

// The key under which the password is kept protected for this machine, where the OS can
// (PwdDB is then empty). A PwdDB written by hand is still read, and wins.
constexpr const char16_t* ProtectedPasswordKey = u"PwdDBProtegida";

// What reading the file found besides the values.
struct SettingsReading {
  // Values that failed their check; each key's default is in effect instead.
  std::vector<SettingKeys::RejectedValue> rejected;
  // Why the file could not be read, when it exists and could not be; every key then has its
  // default and the file is left alone.
  std::optional<Text> unreadable;
  // The protected password is there but cannot be read on this machine (the file was copied
  // from another one, or edited); the password is then empty.
  bool protectedPasswordUnreadable = false;
};

// Start-up's use of the settings file: read every key into settings with its default,
// normalising and check, then write the complete set back, so that the file always holds every
// key with the value in effect. An overflow that check lets through raises before the file is
// touched, with the keys before it read. The file is written only when its text changes, in
// one piece; a file that exists but cannot be read gives the defaults and is never written
// over, and so does one whose text cannot be understood, which is also logged with the reason. A
// password read from its protected form stays protected: PwdDB is not filled in.
SettingsReading ReadAndWriteBackSettings(const Text& file, const Text& section,
                                         const SettingKeys::ComputedDefault& computedDefault,
                                         Settings& settings,
                                         const SettingKeys::ValueCheck& check = {});

// The settings window's save: every key of settings written to section in one piece, lines
// the program does not know kept. The password goes in its protected form where the OS offers
// one (PwdDB emptied), in the clear otherwise. False when the file could not be read or
// written; it is then left as it was.
bool SaveSettings(const Text& file, const Text& section, const Settings& settings);
