#include "shell/SettingChecks.h"

#include "base/NumberReading.h"
#include "base/RuntimeError.h"
#include "http/UrlParts.h"
#include "sync/QuerySets.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace SettingChecks {
namespace {

constexpr const char16_t* NotANumber = u"debe ser un número";
constexpr const char16_t* NotPositiveMinutes = u"debe ser un número de minutos mayor que cero";
constexpr const char16_t* TooManyMinutes = u"debe ser de 35000 minutos o menos";
constexpr const char16_t* TicketsOutOfRange = u"debe ser un número entero de 1 a 1000";
constexpr const char16_t* NotABranchNumber = u"debe ser un número entero de 0 a 32767";
constexpr const char16_t* OutOfIntegerRange = u"debe ser un número de -32768 a 32767";
constexpr const char16_t* UnknownSystem = u"debe ser Vortela, Kimbraq, Plendor o Demo";
constexpr const char16_t* NotHttp = u"debe empezar con http:// o https://";
constexpr const char16_t* NoHost = u"le falta el nombre del servidor (http://servidor/ruta)";
constexpr const char16_t* BadPort = u"el puerto debe ser un número de 1 a 32767";
constexpr const char16_t* NoPathAfterPort =
    u"tras el puerto debe ir la ruta (http://servidor:8080/ruta)";
constexpr const char16_t* Unparsable = u"no se puede leer como dirección";

// The timer counts milliseconds in 32 bits; 35000 minutes is the round figure below that.
constexpr double MostMinutes = 35000;

// The number a setting reads as, or nothing when the text does not start with one (which
// the program would read as 0) or the number is beyond a double.
std::optional<double> LeadingNumber(const Text& value) {
  if (LeadingNumberLength(value) == 0) {
    return std::nullopt;
  }
  try {
    return ReadNumber(value);
  } catch (const RuntimeError&) {
    return std::nullopt;
  }
}

// The integer a number is stored as: the nearest, halves to the even neighbour.
double StoredInteger(double number) {
  return std::nearbyint(number);
}

std::optional<Text> CheckMinutes(const Text& value) {
  const auto minutes = LeadingNumber(value);
  if (!minutes) {
    return NotPositiveMinutes;
  }
  // Below half a millisecond the interval rounds to 0, with which the timer never ticks.
  if (!(*minutes * 60000 >= 0.5)) {
    return NotPositiveMinutes;
  }
  if (*minutes > MostMinutes) {
    return TooManyMinutes;
  }
  return std::nullopt;
}

std::optional<Text> CheckTicketsPerCycle(const Text& value) {
  const auto tickets = LeadingNumber(value);
  if (!tickets || StoredInteger(*tickets) < 1 || StoredInteger(*tickets) > 1000) {
    return TicketsOutOfRange;
  }
  return std::nullopt;
}

std::optional<Text> CheckBranchNumber(const Text& value) {
  const auto branch = LeadingNumber(value);
  if (!branch || *branch != std::floor(*branch) || *branch < 0 || *branch > 32767) {
    return NotABranchNumber;
  }
  return std::nullopt;
}

// A number the program reads (a text without one reads as 0), as long as it can be held.
std::optional<Text> CheckReadableNumber(const Text& value) {
  try {
    const double number = ReadNumber(value);
    return std::isfinite(number) ? std::nullopt : std::optional<Text>(NotANumber);
  } catch (const RuntimeError&) {
    return NotANumber;
  }
}

std::optional<Text> CheckStoredInteger(const Text& value) {
  try {
    const double stored = StoredInteger(ReadNumber(value));
    if (stored < std::numeric_limits<int16_t>::min() ||
        stored > std::numeric_limits<int16_t>::max()) {
      return OutOfIntegerRange;
    }
    return std::nullopt;
  } catch (const RuntimeError&) {
    return OutOfIntegerRange;
  }
}

std::optional<Text> CheckSystem(const Text& value) {
  if (!Sync::SelectBackend(ToUpperText(value))) {
    return UnknownSystem;
  }
  return std::nullopt;
}

bool HoldsAnyOf(const Text& text, TextView characters) {
  return text.find_first_of(characters) != Text::npos;
}

// The transport's own reading of the URL: it takes http and https, needs a host, and reads a port
// only when a "/" follows it.
std::optional<Text> CheckServiceUrl(const Text& value) {
  try {
    const UrlParts parts = ParseUrl(value);
    if (parts.Scheme != u"http" && parts.Scheme != u"https") {
      return NotHttp;
    }
    if (parts.Host.empty() || HoldsAnyOf(parts.Host, u" \t?#@")) {
      return NoHost;
    }
    if (HoldsAnyOf(parts.Host, u":")) {
      return NoPathAfterPort;
    }
    const size_t hostEnd = value.find(u'/', value.find(u"://") + 3);
    const size_t colon = value.find(u':', value.find(u"://") + 3);
    if (colon < hostEnd && parts.Port <= 0) {
      return BadPort;
    }
    if (HoldsAnyOf(parts.URI, u" \t")) {
      return Unparsable;
    }
    return std::nullopt;
  } catch (const RuntimeError&) {
    return Unparsable;
  }
}

} // namespace

std::optional<Text> Check(const Text& key, const Text& value) {
  const Text name = ToLowerText(key);
  if (name == u"sistema") {
    return CheckSystem(value);
  }
  return CheckOnRead(key, value);
}

std::optional<Text> CheckOnRead(const Text& key, const Text& value) {
  const Text name = ToLowerText(key);
  if (name == u"timesincmins") {
    return CheckMinutes(value);
  }
  if (name == u"sinc_tickets") {
    return CheckTicketsPerCycle(value);
  }
  if (name == u"id_sucursal") {
    return CheckBranchNumber(value);
  }
  if (name == u"urlfenquil") {
    return CheckServiceUrl(value);
  }
  if (name == u"servicioactivo") {
    return CheckReadableNumber(value);
  }
  if (name == u"redondeo") {
    return CheckStoredInteger(value);
  }
  return std::nullopt;
}

} // namespace SettingChecks
