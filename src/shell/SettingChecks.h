#pragma once

#include "base/Text.h"

#include <optional>

// What makes a setting's text unusable, checked the same way when config.ini is read and while
// the settings window's fields are typed in. Each reason is Spanish, short enough to stand
// beside a field, and says what the value should be.
namespace SettingChecks {

// The reason the text of key (a config.ini key name, any letter case) cannot be used, or
// nothing when it can. Keys without a rule always pass.
std::optional<Text> Check(const Text& key, const Text& value);

// Check, except for sistema: at start-up an unknown back-end keeps its own log line and leaves
// the service off, rather than running the default back-end's SQL on another POS's database.
std::optional<Text> CheckOnRead(const Text& key, const Text& value);

} // namespace SettingChecks
