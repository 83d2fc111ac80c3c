#pragma once

#include "base/Text.h"
#include "settings/SettingKeys.h"
#include "settings/Settings.h"

// Start-up's use of the settings file: read every key into settings with its default and
// normalising, then write the complete set back, so that the file always holds every key with the
// value in effect. An overflow while reading raises before the file is touched, with the keys
// before it read. The file is
// written only when its text changes, in one piece; a file that exists but cannot be read
// gives the defaults and is never written over, and so does one whose text cannot be
// understood, which is also logged with the reason.
void ReadAndWriteBackSettings(const Text& file, const Text& section,
                              const SettingKeys::ComputedDefault& computedDefault,
                              Settings& settings);
