/*
 * Runs setting values, given as text, through the checks and compares each answer with the exact
 * Spanish sentence expected, so rewording a message breaks a row here. An empty result means that
 * the value passes; a filled one carries the reason for refusing it. The first test drives Check
 * from a table of edge values, and the second asks CheckOnRead about two values that Check
 * refuses, to show where reading is more lenient. Neither needs a fixture or a settings file.
 */
#include "shell/SettingChecks.h"

#include "base/Ansi.h"

#include <gtest/gtest.h>

namespace {

// Each rule with the values at its edges; the same checks serve config.ini and the window.
TEST(SettingChecks, PassOrGiveTheReasonAtEachEdge) {
  // Neighbouring rows pin both sides of a limit. 0.00001 minutes is 0.6 ms, which rounds to 1 ms,
  // while 0.000001 is 0.06 ms and rounds to 0. Ticket counts are rounded before the range check,
  // so 0.5 becomes 0 and fails but 2.5 becomes 2 and passes; a branch of 2.5 is refused outright.
  // Keys and back-end names match in any case, the URL scheme only in lower case.
  const struct {
    const char* name;
    Text key;
    Text value;
    const char* reason; // nullptr: the value passes
  } rows[] = {
      {"default minutes", u"TimeSincMins", u"0.5", nullptr},
      {"minutes with a unit", u"TimeSincMins", u"2 min", nullptr},
      {"smallest interval that ticks", u"TimeSincMins", u"0.00001", nullptr},
      {"interval that rounds to zero", u"TimeSincMins", u"0.000001",
       "debe ser un número de minutos mayor que cero"},
      {"zero minutes", u"TimeSincMins", u"0", "debe ser un número de minutos mayor que cero"},
      {"negative minutes", u"timesincmins", u"-1", "debe ser un número de minutos mayor que cero"},
      {"empty minutes", u"TimeSincMins", u"", "debe ser un número de minutos mayor que cero"},
      {"most minutes", u"TimeSincMins", u"35000", nullptr},
      {"minutes beyond the timer", u"TimeSincMins", u"1e30", "debe ser de 35000 minutos o menos"},
      {"minutes beyond a double", u"TimeSincMins", u"1e999",
       "debe ser un número de minutos mayor que cero"},
      {"one ticket", u"sinc_tickets", u"1", nullptr},
      {"a thousand tickets", u"sinc_tickets", u"1000", nullptr},
      {"half a ticket rounds to none", u"sinc_tickets", u"0.5",
       "debe ser un número entero de 1 a 1000"},
      {"ticket count rounds to two", u"sinc_tickets", u"2.5", nullptr},
      {"negative tickets", u"sinc_tickets", u"-1", "debe ser un número entero de 1 a 1000"},
      {"beyond 16 bits", u"sinc_tickets", u"40000", "debe ser un número entero de 1 a 1000"},
      {"branch number", u"id_Sucursal", u"12", nullptr},
      {"branch zero", u"id_Sucursal", u"0", nullptr},
      {"branch with decimals", u"id_Sucursal", u"2.5", "debe ser un número entero de 0 a 32767"},
      {"branch as a word", u"id_Sucursal", u"centro", "debe ser un número entero de 0 a 32767"},
      {"branch beyond 16 bits", u"id_Sucursal", u"32768", "debe ser un número entero de 0 a 32767"},
      {"default URL", u"URLFenquil", u"http://facturacion.fenquil.mx/sinc_ticket.php", nullptr},
      {"URL with a port", u"URLFenquil", u"http://127.0.0.1:8080/sinc_ticket.php", nullptr},
      {"URL without a path", u"URLFenquil", u"http://servidor", nullptr},
      {"https URL", u"URLFenquil", u"https://localhost:8443/sinc_ticket.php", nullptr},
      {"URL without a scheme", u"URLFenquil", u"facturacion.fenquil.mx/sinc_ticket.php",
       "debe empezar con http:// o https://"},
      {"URL in capitals", u"URLFenquil", u"HTTP://servidor/x",
       "debe empezar con http:// o https://"},
      {"ftp URL", u"URLFenquil", u"ftp://servidor/x", "debe empezar con http:// o https://"},
      {"URL without a host", u"URLFenquil", u"http:///x",
       "le falta el nombre del servidor (http://servidor/ruta)"},
      {"URL with a blank in the host", u"URLFenquil", u"http://mi servidor/x",
       "le falta el nombre del servidor (http://servidor/ruta)"},
      {"URL with a word for a port", u"URLFenquil", u"http://servidor:web/x",
       "el puerto debe ser un número de 1 a 32767"},
      {"URL with a port beyond 16 bits", u"URLFenquil", u"http://servidor:65535/x",
       "no se puede leer como dirección"},
      {"URL with a port and no path", u"URLFenquil", u"http://servidor:8080",
       "tras el puerto debe ir la ruta (http://servidor:8080/ruta)"},
      {"known back-end in any case", u"sistema", u"pLENDOR", nullptr},
      {"demo back-end", u"Sistema", u"Demo", nullptr},
      {"unknown back-end", u"sistema", u"Otro", "debe ser Vortela, Kimbraq, Plendor o Demo"},
      {"back-end with a blank", u"sistema", u" Vortela",
       "debe ser Vortela, Kimbraq, Plendor o Demo"},
      {"switch as a word", u"ServicioActivo", u"si", nullptr},
      {"switch beyond a double", u"ServicioActivo", u"1e999", "debe ser un número"},
      {"rounding beyond 16 bits", u"redondeo", u"40000", "debe ser un número de -32768 a 32767"},
      {"free text", u"LlaveEmpresa", u"cualquier cosa", nullptr},
  };
  for (const auto& row : rows) {
    // All rows share one expectation, so the trace is what tells which row failed.
    SCOPED_TRACE(row.name);
    const auto reason = SettingChecks::Check(row.key, row.value);
    // Both sides become strings, with "(pasa)" for no reason, so an unexpected pass or refusal
    // prints readably. The test on row.reason must stay, because a std::string cannot be built
    // from a null pointer. Accented messages match only if this source's literals are compiled as
    // UTF-8.
    EXPECT_EQ(reason ? ToUtf8(*reason) : std::string("(pasa)"),
              row.reason ? std::string(row.reason) : std::string("(pasa)"));
  }
}

// At start-up an unknown back-end keeps its own line and leaves the service off; every other
// rule is the same.
TEST(SettingChecks, ReadingLeavesTheBackEndToStartUp) {
  // False means that no reason came back; Check refuses this same value in the table above.
  EXPECT_FALSE(SettingChecks::CheckOnRead(u"sistema", u"Otro"));
  // Only the presence of a reason is tested here, not its wording.
  EXPECT_TRUE(SettingChecks::CheckOnRead(u"sinc_tickets", u"-1"));
}

} // namespace
