#pragma once

#include "base/Text.h"

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace platform {

// One field of the settings window: the config.ini key it edits, its caption and how it is
// typed in.
struct SettingsField {
  enum class Input {
    Line,     // free text
    Password, // free text, shown masked
    Choice,   // one of choices
    Switch,   // a check box: "1" when checked, "0" when not
  };
  Text key;
  Text label;
  Input input = Input::Line;
  std::vector<Text> choices = {};
};

// The fields under one heading.
struct SettingsGroup {
  Text title;
  std::vector<SettingsField> fields;
};

// What the settings window shows and does, decided by the shell; each platform's dialog only
// lays it out and reports what the operator typed. Every call comes on the window's thread.
class SettingsForm {
public:
  // A text per key, as typed.
  using Values = std::map<Text, Text>;
  // One line of a connection test's outcome, for the operator.
  using ProbeReport = std::function<void(const Text& line)>;

  virtual ~SettingsForm() = default;

  virtual std::vector<SettingsGroup> Groups() const = 0;
  // The values in force, which the window opens with.
  virtual Values CurrentValues() const = 0;
  // Why value cannot be used for key, shown beside its field; nothing when it can.
  virtual std::optional<Text> Check(const Text& key, const Text& value) const = 0;

  // What every field shows beside it (empty when its value passes), and whether "Guardar"
  // may be used: only when every value passes.
  struct Verdict {
    std::map<Text, Text> reasons;
    bool allPass = true;
  };
  Verdict CheckValues(const Values& values) const {
    Verdict verdict;
    for (const auto& [key, value] : values) {
      const auto reason = Check(key, value);
      verdict.reasons[key] = reason.value_or(Text());
      verdict.allPass = verdict.allPass && !reason;
    }
    return verdict;
  }
  // Writes and applies values; nothing when done (the window closes), otherwise why not (it
  // stays open). Values that fail their check are never saved.
  virtual std::optional<Text> Save(const Values& values) = 0;

  // Whether "Probar conexión" can be offered.
  virtual bool CanProbe() const = 0;
  // Tries the connections with values without disturbing the running cycle; report gets each
  // outcome as it is known, finished comes once at the end (also after CancelProbe).
  virtual void StartProbe(const Values& values, ProbeReport report,
                          std::function<void()> finished) = 0;
  virtual void CancelProbe() = 0;
};

} // namespace platform
