#pragma once

#include "base/Text.h"
#include "settings/Settings.h"

#include <cstdint>
#include <vector>

// What changing the settings while the program runs must know.

// The timer's interval for the settings' minutes between cycles, in milliseconds. Raises the
// overflow of a value beyond 32 bits.
int32_t CycleInterval(const Settings& settings);

// The config.ini names of the keys whose values differ, in file order.
std::vector<Text> ChangedKeys(const Settings& before, const Settings& after);

// Whether any of those keys is one the database connection is opened with.
bool ChangesDatabaseConnection(const std::vector<Text>& changedKeys);
