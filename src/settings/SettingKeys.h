#pragma once

#include "base/Text.h"
#include "settings/INI.h"
#include "settings/Settings.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

// The 18 keys of config.ini in one table, in the order in which they are read and written
// back: reading, defaulting and writing back all follow it, so a key cannot be read under
// one name and written under another by accident.
namespace SettingKeys {

// How a key's text becomes the value in effect.
enum class Kind {
  // Taken as it stands.
  Text,
  // Read as a number and kept as its plain number text ("2 min" becomes "2").
  Number,
  // Read as a number and rounded to a signed 16-bit integer; beyond that range an overflow.
  Integer,
};

struct Key {
  // The name under which the key is read; names are matched without regard to case.
  const char16_t* name;
  // The name under which it is written back; differs only in case, and only for Sistema.
  const char16_t* writtenName;
  Kind kind;
  // The default text; nullptr for the one default that is computed (UserDB's, the name of
  // the user running the program).
  const char16_t* defaultValue;
  // The field of Settings that holds the value in effect: text for Text and Number keys,
  // integer for Integer keys.
  Text Settings::*text = nullptr;
  int16_t Settings::*integer = nullptr;
};

// The default of URLFenquil: the invoicing service's own address.
constexpr const char16_t* DefaultURLFenquil = u"http://facturacion.fenquil.mx/sinc_ticket.php";

// The keys in file order.
std::span<const Key> All();

// Supplies the computed default; called just before the key that needs it is read, and
// only then.
using ComputedDefault = std::function<Text()>;

// The reason a key's text cannot be used, or nothing when it can (SettingChecks).
using ValueCheck = std::function<std::optional<Text>(const Text& key, const Text& value)>;

// A value of the file that failed its check, and the default used instead.
struct RejectedValue {
  Text key;
  Text value;
  Text reason;
  Text defaultValue;
};

// Reads every key of section into settings in table order, each with its default and
// normalised as its kind says. A value that fails check is replaced by the key's default and
// returned, in table order. Raises the overflow of an Integer key (or of a number beyond a
// double) that check lets through; the keys read before it keep their new values, as
// start-up's fields do.
std::vector<RejectedValue> Read(const INI::Document& document, const Text& section,
                                const ComputedDefault& computedDefault, Settings& settings,
                                const ValueCheck& check = {});

// Writes every value of settings to section in table order, under its written name: texts as
// they are, integers as decimal text.
void Write(INI::Document& document, const Text& section, const Settings& settings);

} // namespace SettingKeys
